// The common control objects: each call is the control's message.
#include <afxcmn.h>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#ifndef HDM_GETITEMCOUNT
#define HDM_GETITEMCOUNT 0x1200
#endif

// ------------------------------------------------------------------------------- image lists

namespace {

// Holds one wrapper for each handle that FromHandle has seen. The lock covers the map, and the map
// owns the wrappers; no code here removes an entry, so a returned pointer stays valid.
struct ImageListMap {
    std::mutex lock;
    std::unordered_map<HIMAGELIST, std::unique_ptr<CImageList>> temporary;
};

ImageListMap& Lists() {
    // Allocated once and never deleted, so a static CImageList destroyed at program exit can still
    // take the lock in its destructor.
    static auto* maps = new ImageListMap;
    return *maps;
}

}  // namespace

CImageList* CImageList::FromHandle(HIMAGELIST list) {
    if (!list) return nullptr;
    auto& m = Lists();
    std::lock_guard guard(m.lock);
    // The lookup adds an empty slot for a new handle, which is then filled. Asking twice for one
    // handle gives the same object.
    auto& slot = m.temporary[list];
    if (!slot) {
        slot = std::make_unique<CImageList>();
        slot->m_hImageList = list;
    }
    return slot.get();
}

CImageList::~CImageList() {
    // A temporary object never owns its list.
    bool temporary = false;
    {
        // The object is temporary only when the map holds this very object under its handle.
        // Another CImageList attached to the same handle compares unequal and does destroy the
        // list. The inner block releases the lock before the list is deleted.
        auto& m = Lists();
        std::lock_guard guard(m.lock);
        auto it = m.temporary.find(m_hImageList);
        temporary = it != m.temporary.end() && it->second.get() == this;
    }
    if (!temporary) DeleteImageList();
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow) {
    // An object that already holds a list refuses a new one, since overwriting the handle would
    // lose the old list.
    if (m_hImageList) return FALSE;
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
}

BOOL CImageList::Attach(HIMAGELIST list) {
    if (m_hImageList || !list) return FALSE;
    // From here the object owns the list and destroys it in its destructor, unless Detach takes it
    // back first.
    m_hImageList = list;
    return TRUE;
}

HIMAGELIST CImageList::Detach() {
    // Ownership passes to the caller, who must destroy the list or attach it elsewhere.
    return std::exchange(m_hImageList, nullptr);
}

BOOL CImageList::DeleteImageList() {
    // The member is cleared before the list is destroyed, so a second call finds null and returns
    // FALSE instead of destroying the list twice.
    HIMAGELIST list = Detach();
    return list ? ImageList_Destroy(list) : FALSE;
}

BOOL CImageList::Draw(CDC* dc, int image, POINT at, UINT style) {
    return dc ? ImageList_Draw(m_hImageList, image, dc->m_hDC, at.x, at.y, style) : FALSE;
}

// ------------------------------------------------------------------------------- list views

int CHeaderCtrl::GetItemCount() const {
    return static_cast<int>(SendMessage(HDM_GETITEMCOUNT, 0, 0));
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}

int CListCtrl::InsertColumn(int column, LPCSTR heading, int format, int width, int sub_item) {
    LVCOLUMNA c{};
    c.mask = LVCF_FMT | LVCF_TEXT;
    c.fmt = format;
    c.pszText = const_cast<LPSTR>(heading ? heading : "");
    // A value of -1 means not given: the mask bit stays clear and the control ignores the field. A
    // width of 0 is a real width and is sent.
    if (width != -1) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (sub_item != -1) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = sub_item;
    }
    return InsertColumn(column, &c);
}

int CListCtrl::InsertColumn(int column, const LVCOLUMNA* info) {
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(info)));
}

BOOL CListCtrl::GetColumn(int column, LVCOLUMNA* info) const {
    return static_cast<BOOL>(
        SendMessage(LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(info)));
}

CHeaderCtrl* CListCtrl::GetHeaderCtrl() const {
    return static_cast<CHeaderCtrl*>(
        FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER, 0, 0))));
}

int CListCtrl::InsertItem(const LVITEMA* item) {
    return static_cast<int>(SendMessage(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

int CListCtrl::InsertItem(int index, LPCSTR text) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    // A null text is sent as an empty string. The const_cast only satisfies the structure's type,
    // which serves for reading and writing alike.
    item.pszText = const_cast<LPSTR>(text ? text : "");
    return InsertItem(&item);
}

int CListCtrl::InsertItem(int index, LPCSTR text, int image) {
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = index;
    item.pszText = const_cast<LPSTR>(text ? text : "");
    item.iImage = image;
    return InsertItem(&item);
}

BOOL CListCtrl::GetItem(LVITEMA* item) const {
    // The caller fills in the mask, the row and, when asking for text, the buffer and its size
    // before the call.
    return static_cast<BOOL>(SendMessage(LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::SetItem(const LVITEMA* item) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(item)));
}

BOOL CListCtrl::SetItem(int index, int sub_item, UINT mask, LPCSTR text, int image, UINT state,
                        UINT state_mask, LPARAM param) {
    LVITEMA item{};
    // The control reads only the fields named in the mask, so the other arguments may be anything.
    // SetItemData relies on this when it passes a null text with LVIF_PARAM.
    item.mask = mask;
    item.iItem = index;
    item.iSubItem = sub_item;
    item.pszText = const_cast<LPSTR>(text);
    item.iImage = image;
    item.state = state;
    item.stateMask = state_mask;
    item.lParam = param;
    return SetItem(&item);
}

CString CListCtrl::GetItemText(int index, int sub_item) const {
    // Grow the buffer until the text fits: the control gives back as much as the room holds.
    for (int size = 256;; size *= 2) {
        std::vector<char> buffer(static_cast<size_t>(size));
        int n = GetItemText(index, sub_item, buffer.data(), size);
        // A result of size - 1 may have been cut short, so the loop tries a larger buffer. A text
        // of 300 characters fills 255 of the first 256 bytes, then fits in 512, as 300 is less
        // than 511. At 65536 bytes the loop stops and accepts what it has, cut or not.
        if (n < size - 1 || size >= 65536) return CString(buffer.data(), n);
    }
}

int CListCtrl::GetItemText(int index, int sub_item, LPSTR buffer, int max) const {
    if (!buffer || max <= 0) return 0;
    // The buffer is ended before the message is sent, so it holds an empty string if the control
    // writes nothing.
    buffer[0] = '\0';
    LVITEMA item{};
    // The row travels in the message's wParam, so iItem is not set; only the column goes in the
    // structure.
    item.iSubItem = sub_item;
    item.pszText = buffer;
    item.cchTextMax = max;
    return static_cast<int>(
        SendMessage(LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::SetItemText(int index, int sub_item, LPCSTR text) {
    LVITEMA item{};
    item.iSubItem = sub_item;
    item.pszText = const_cast<LPSTR>(text ? text : "");
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
    LVITEMA item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A result of 0 means either that the call failed or that the stored value is 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    return SetItem(index, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    // Only the state bits in the mask change: a state of 0 with LVIS_SELECTED in the mask
    // deselects the row. An index of -1 applies the change to all rows.
    item.stateMask = mask;
    return SetItemState(index, &item);
}

BOOL CListCtrl::SetItemState(int index, LVITEMA* item) {
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
}

// A position is the selected row's index plus one, so that NULL ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int first = GetNextItem(-1, LVNI_SELECTED);
    // Row 0 becomes position 1; without the added one it would look like the end of the walk.
    return first < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(first) + 1);
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
    // The position must not be NULL, which would give index -1 and start the search over. Position
    // 3 returns row 2 and searches from there for the next selected row. That search is done
    // before returning, so the caller may deselect the returned row without losing its place.
    int index = static_cast<int>(reinterpret_cast<intptr_t>(position)) - 1;
    int next = GetNextItem(index, LVNI_SELECTED);
    position = next < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<intptr_t>(next) + 1);
    return index;
}

BOOL CListCtrl::GetItemRect(int index, LPRECT rect, UINT code) const {
    if (!rect) return FALSE;
    // LVM_GETITEMRECT reads the wanted part of the row from the left field before it overwrites
    // the rectangle with the result.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(
        SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
}

BOOL CListCtrl::GetSubItemRect(int index, int sub_item, int area, CRect& rect) const {
    // LVM_GETSUBITEMRECT takes its input in the rectangle too: the column in top and the wanted
    // area in left.
    rect.top = sub_item;
    rect.left = area;
    return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect))));
}

CImageList* CListCtrl::SetImageList(CImageList* list, int type) {
    // A null list sends a null handle, which takes the image list away from the control.
    auto old = reinterpret_cast<HIMAGELIST>(
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(type),
                    reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
    // The previous list comes back as a temporary object owned by the map, or null if there was
    // none. The caller must not delete it.
    return CImageList::FromHandle(old);
}

CImageList* CListCtrl::GetImageList(int type) const {
    return CImageList::FromHandle(
        reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(type), 0)));
}

int CListCtrl::GetStringWidth(LPCSTR text) const {
    // The width of the text in the list's font.
    HDC dc = ::GetDC(m_hWnd);
    // A new DC does not carry the control's font, so it is selected before measuring. The old font
    // goes back before the DC is released.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT, 0, 0)));
    SIZE s{};
    ::GetTextExtentPoint32A(dc, text ? text : "", text ? lstrlenA(text) : 0, &s);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    return s.cx;
}

// --------------------------------------------------------------------------- progress bars

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSA, nullptr, style, rect, parent, id);
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    PBRANGE range{};
    // The control fills in both limits through the structure, so the message's return value is not
    // needed.
    SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

// The class library's common controls: image lists, list views, header controls and progress
// bars, each a thin object over the control's messages.
#pragma once

#include "afxwin.h"

// The classes here keep almost no state of their own: an image list object holds one HIMAGELIST,
// and the three controls work through the window handle they inherit from CWnd. Most inline
// methods pack their arguments into a single ImageList call or control message and cast the answer
// back. A control therefore has to be created or attached to a window before these calls mean
// anything. Image lists meet list views through SetImageList and the image index given to an item.
class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override;  // destroys a list this object still holds
    // Copying is barred because the destructor destroys the held list: two objects with one handle
    // would destroy it twice.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    static CImageList* FromHandle(HIMAGELIST list);

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();

    // Index -1 makes ImageList_ReplaceIcon append instead of replace; the result is the new
    // image's index, or -1 on failure. The list keeps its own copy of the picture, so the caller
    // still owns the icon.
    int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    int Replace(int image, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, image, icon); }
    // Later images move down by one, so image indexes stored elsewhere must be adjusted; -1
    // removes all images.
    BOOL Remove(int image) { return ImageList_Remove(m_hImageList, image); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    COLORREF SetBkColor(COLORREF colour) { return ImageList_SetBkColor(m_hImageList, colour); }
    // Creates a new icon, which the caller must release with DestroyIcon.
    HICON ExtractIcon(int image) { return ImageList_GetIcon(m_hImageList, image, ILD_NORMAL); }
    BOOL Draw(CDC* dc, int image, POINT at, UINT style);
};

class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const;
};

// Items are rows and sub-items are columns, both counted from 0; sub-item 0 is the item's own
// label.
class CListCtrl : public CWnd {
public:
    CListCtrl() = default;
    ~CListCtrl() override = default;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // Columns.
    int InsertColumn(int column, LPCSTR heading, int format = LVCFMT_LEFT, int width = -1, int sub_item = -1);
    int InsertColumn(int column, const LVCOLUMNA* info);
    BOOL DeleteColumn(int column) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, column, 0)); }
    BOOL GetColumn(int column, LVCOLUMNA* info) const;
    int GetColumnWidth(int column) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, column, 0)); }
    BOOL SetColumnWidth(int column, int width) {
        // The width travels in the low 16 bits, so LVSCW_AUTOSIZE (-1) arrives as 0xFFFF and is
        // still read as -1.
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, column, MAKELPARAM(width, 0)));
    }
    CHeaderCtrl* GetHeaderCtrl() const;

    // Items.
    int InsertItem(const LVITEMA* item);
    int InsertItem(int index, LPCSTR text);
    int InsertItem(int index, LPCSTR text, int image);
    BOOL GetItem(LVITEMA* item) const;
    BOOL SetItem(const LVITEMA* item);
    BOOL SetItem(int index, int sub_item, UINT mask, LPCSTR text, int image, UINT state, UINT state_mask,
                 LPARAM param);
    CString GetItemText(int index, int sub_item) const;
    int GetItemText(int index, int sub_item, LPSTR buffer, int max) const;
    BOOL SetItemText(int index, int sub_item, LPCSTR text);
    DWORD_PTR GetItemData(int index) const;
    BOOL SetItemData(int index, DWORD_PTR data);
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, index, static_cast<LPARAM>(mask)));
    }
    BOOL SetItemState(int index, UINT state, UINT mask);
    BOOL SetItemState(int index, LVITEMA* item);
    int GetNextItem(int index, int flags) const {
        // The search begins after `index`, so -1 includes item 0 and feeding each result back
        // walks all matches: after a result of 2 the next call looks from 3. The result is -1 when
        // no match is left.
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(index), MAKELPARAM(flags, 0)));
    }
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT, 0, 0)); }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT, 0, 0)); }
    // Items after the deleted one move down by one, so a loop deleting several should run from the
    // highest index to the lowest.
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, index, 0)); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS, 0, 0)); }
    BOOL EnsureVisible(int index, BOOL partial_ok) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, index, partial_ok));
    }
    // Only marks the inclusive range for repainting; UpdateWindow makes the painting happen at
    // once.
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, first, last)); }
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const;
    BOOL GetSubItemRect(int index, int sub_item, int area, CRect& rect) const;
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX, 0, 0)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE, 0, 0)); }

    // Images and looks.
    CImageList* SetImageList(CImageList* list, int type);
    CImageList* GetImageList(int type) const;
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)); }
    DWORD SetExtendedStyle(DWORD style) {
        // A zero WPARAM mask means the whole extended style is replaced. To add one bit, combine
        // it with GetExtendedStyle() first, or the bits already set are lost.
        return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
    }
    BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetTextColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetTextBkColor(COLORREF c) {
        return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c)));
    }
    int GetStringWidth(LPCSTR text) const;
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // Both limits share one LPARAM as 16-bit halves: 0 and 100 pack to 0x00640000. Limits above
    // 32767 need SetRange32.
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const;
    // Returns the previous position, not the new one.
    int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos), 0)); }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0)); }
    int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta), 0)); }
    int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step), 0)); }
    // Advances by the SetStep amount and starts over from the lower limit once the upper one is
    // passed.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0)); }
};

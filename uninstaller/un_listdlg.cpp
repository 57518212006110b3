// The printer list dialog, the program's main window: modal in an interactive run, created
// hidden and driven by sent commands in a silent run. It lists the family's printers with
// their driver and the family's version, draws its rows itself, and keeps its buttons in step
// with the selection.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resource.h"
#include "uninst.h"
#include "un_companions.h"

// Initialisation splits the tab-joined driver and version lists of the settings, then enumerates
// the installed printers and turns those that pass the family test, and the selection of a silent
// run, into list rows with a heap record behind them. The custom drawing reads the row and its
// record, while click and change notices set the Delete button. SetButtonsBusy greys the buttons
// and later refills the list and sets them again. Row records belong to the dialog and must be
// freed before their rows are deleted. FinalCleanup does its work once, called from the exit
// button or, in a silent run, from the window's destruction.
BEGIN_MESSAGE_MAP(CPrinterListDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_USER + 1, &CPrinterListDlg::OnInitDone)
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_DELETE, &CPrinterListDlg::OnDeletePrinters)
ON_BN_CLICKED(IDC_SELECT_ALL, &CPrinterListDlg::OnSelectAll)
ON_BN_CLICKED(IDC_CLEANUP, &CPrinterListDlg::OnCleanup)
ON_BN_CLICKED(IDC_MESSAGE_DEBUG, &CPrinterListDlg::OnMessageDebug)
ON_BN_CLICKED(IDC_PROGRESS_DEBUG, &CPrinterListDlg::OnProgressDebugButton)
ON_BN_CLICKED(IDCANCEL, &CPrinterListDlg::OnExit)
END_MESSAGE_MAP()

// The list's icons: local, network and file printer, the same three as the default printer,
// and the shared hand drawn over a shared printer's icon.
static const int kPrinterIcons[] = {17, 140, 141, 168, 169, 170, 29, 29, kIconListEnd};
// Both index kPrinterIcons: a row kind is 0 for local, 1 for network and 2 for file, and 3 more
// gives the default printer's picture, so a default file printer shows image 2 + 3 = 5. The hand
// sits at 6. Reordering the icons means changing these numbers too.
constexpr int kDefaultImageOffset = 3, kSharedOverlayImage = 6;

CPrinterListDlg::CPrinterListDlg(CWnd* parent) : CDialog(IDD_PRINTER_LIST, parent) {
    m_icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

// The dialog owns the progress object; deleting it is harmless when the pointer is null.
CPrinterListDlg::~CPrinterListDlg() {
    delete m_progress;
}

// DDX_Control binds m_list during CDialog::OnInitDialog. Before that the list has no window, which
// is why the row routines test m_list.m_hWnd.
void CPrinterListDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_PRINTER_LIST, m_list);
}

// A hidden button is disabled as well, because a button that is merely hidden can still be
// triggered by its keyboard mnemonic.
static void ShowButton(CWnd* button, BOOL show) {
    if (!button) return;
    button->ShowWindow(show ? SW_SHOW : SW_HIDE);
    button->EnableWindow(show);
}

// Empty entries are kept, so an entry's position stays meaningful: "A", TAB, TAB, "B" gives "A",
// "" and "B". The loop runs while at <= length, so a trailing TAB yields a last empty entry and an
// empty text yields one empty entry.
static void SplitAtTabs(const CString& text, CStringArray& out) {
    out.RemoveAll();
    for (int at = 0; at <= text.GetLength();) {
        int tab = text.Find('\t', at);
        out.Add(tab < 0 ? text.Mid(at) : text.Mid(at, tab - at));
        if (tab < 0) break;
        at = tab + 1;
    }
}

BOOL CPrinterListDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);
    CUninstallerApp* app = UninstApp();
    const UninstallSettings& s = app->m_settings;
    // The position of a name in this array is later the index into m_borderlines or
    // m_placeholders. The current drivers must therefore come first, with the old ones appended
    // after them.
    SplitAtTabs((s.driverList + "\t" + s.oldDriverList).Left(32767), m_familyDrivers);
    SplitAtTabs(s.placeholderList, m_placeholders);
    int kind = GetOsKind();
    // Kinds 6 and 10 get real version borderlines; other kinds get the placeholder copy, which
    // IsFamilyDriverPrinter compares in byte order instead.
    SplitAtTabs(kind == 6 || kind == 10 ? s.borderlineList : s.placeholderListCopy, m_borderlines);
    m_useImages = TRUE;
    m_smallIcons = TRUE;
    m_fillResult = InitPrinterList();
    if (m_list.GetItemCount() == 0) GetDlgItem(IDC_DELETE)->EnableWindow(FALSE);
    GetDlgItem(IDC_SELECT_ALL)->EnableWindow(m_list.GetItemCount() > 0);
    GetDlgItem(IDCANCEL)->SetFocus();
    ShowButton(GetDlgItem(IDC_CLEANUP), s.uninstallLevel == "2");
    // Posted, not sent, so OnInitDone runs from the message loop after this method has returned.
    // It then sets focus and buttons to match the filled list.
    PostMessage(WM_USER + 1);
    BOOL debug = app->m_messageDebugUI == "1";
    ShowButton(GetDlgItem(IDC_MESSAGE_DEBUG), debug);
    ShowButton(GetDlgItem(IDC_PROGRESS_DEBUG), debug);
    // FALSE tells the dialog manager that the focus was set here; TRUE would move it to the first
    // control in tab order.
    return FALSE;
}

int CPrinterListDlg::InitPrinterList() {
    if (m_useImages) {
        LoadShellIcons(nullptr, m_images, kPrinterIcons, m_smallIcons ? 1 : 0, FALSE);
        m_list.SetImageList(&m_images, LVSIL_SMALL);
    }
    CRect rect;
    m_list.GetClientRect(&rect);
    // The columns take 9, 8 and 3 twentieths, together 20. A list 400 pixels wide gives a unit of
    // 20 and columns of 180, 160 and 60; the remainder of the division stays free at the right
    // edge.
    int unit = rect.Width() / 20;
    const struct {
        UINT text;
        int twentieths;
    } columns[] = {{IDS_COLUMN_PRINTER, 9}, {IDS_COLUMN_DRIVER, 8}, {IDS_COLUMN_VERSION, 3}};
    for (int i = 0; i < 3; ++i) {
        CString heading;
        heading.LoadString(columns[i].text);
        m_list.InsertColumn(i, heading, LVCFMT_LEFT, unit * columns[i].twentieths);
    }
    return FillPrinterList();
}

// ------------------------------------------------------------------------------ rows

PrinterRowData* CPrinterListDlg::RowData(int row) const {
    // Null is a normal answer: the record may have failed to allocate or may already be freed, so
    // callers have to test it.
    return reinterpret_cast<PrinterRowData*>(m_list.GetItemData(row));
}

// The record and its two strings share one block, so a single free releases them all. For
// "\\srv\Lab" and "Lab" the block is the struct plus 10 + 4 bytes, with the strings placed right
// behind the struct. On success the row owns the block; on failure the row stays in the list
// without a record.
int CPrinterListDlg::AddRowData(LPCSTR printer, LPCSTR shortName, int row, DWORD flags, DWORD kind) {
    size_t name = std::strlen(printer) + 1, brief = std::strlen(shortName) + 1;
    auto* data = static_cast<PrinterRowData*>(std::calloc(1, sizeof(PrinterRowData) + name + brief));
    if (!data) return FALSE;
    data->flags = flags;
    data->kind = kind;
    data->printerName = reinterpret_cast<LPSTR>(data + 1);
    data->shortName = data->printerName + name;
    std::memcpy(data->printerName, printer, name);
    std::memcpy(data->shortName, shortName, brief);
    BOOL set = m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(data));
    if (!set) std::free(data);
    return set;
}

void CPrinterListDlg::FreeRowData(int row) {
    if (!m_list.m_hWnd) return;
    std::free(RowData(row));
    // Clearing the pointer makes a second pass harmless, as FinalCleanup and OnDestroy can both
    // free the rows.
    m_list.SetItemData(row, 0);
}

void CPrinterListDlg::FreeAllRowData() {
    if (!m_list.m_hWnd) return;
    for (int i = 0; i < m_list.GetItemCount(); ++i) FreeRowData(i);
}

// Splits a printer name into what the list shows and the bare name. "Lab" stays as it is.
// "\\srv\Lab" with server "\\srv" drops 5 + 1 characters and shows "Lab - srv", marked as a
// connection. The same name without a server shows "Lab on srv" and keeps the local flag. With a
// server given, the name has to begin with exactly that server text.
void FormatPrinterDisplayName(LPCSTR printer, LPCSTR serverName, CString& display, CString& shortName,
                              DWORD& flags) {
    display = shortName = printer;
    flags = kRowLocal;
    CString name = printer;
    if (name.Left(2) != "\\\\") return;
    if (serverName && *serverName) {
        CString server = serverName;
        // The printer part follows the server's name and its backslash.
        shortName = name.Mid(server.GetLength() + 1);
        if (server.Left(2) == "\\\\") server = server.Mid(2);
        display.Format("%s - %s", (LPCSTR)shortName, (LPCSTR)server);
        flags = kRowConnection;
        return;
    }
    int slash = name.Find('\\', 2);
    CString server = slash < 0 ? name.Mid(2) : name.Mid(2, slash - 2);
    // A name such as "\\srv" with no second part leaves the short name empty.
    shortName = slash < 0 ? CString() : name.Mid(slash + 1);
    display.Format("%s on %s", (LPCSTR)shortName, (LPCSTR)server);
}

// The comparison ignores case, and empty entries are skipped, so an empty selection list matches
// nothing, not even a printer whose driver name is empty.
static int InTabList(const CString& list, LPCSTR name) {
    CStringArray names;
    SplitAtTabs(list, names);
    for (INT_PTR i = 0; i < names.GetSize(); ++i)
        if (!names[i].IsEmpty() && names[i].CompareNoCase(name) == 0) return 1;
    return 0;
}

int CPrinterListDlg::IsInPrinterSelection(LPCSTR printer) const {
    CUninstallOptions* o = UninstApp()->m_options;
    return o ? InTabList(o->GetPrinterNames(), printer) : 0;
}

int CPrinterListDlg::IsInDriverSelection(LPCSTR driver) const {
    CUninstallOptions* o = UninstApp()->m_options;
    return o ? InTabList(o->GetDriverNames(), driver) : 0;
}

// A driver passes when its name is in the family list, the spooler has it installed, its file
// yields a version and that version lies on the right side of the borderline. The out parameters
// may be null and are written only on success. The drivers are enumerated anew on each call that
// gets past the name test.
int CPrinterListDlg::IsFamilyDriverPrinter(LPCSTR driver, CString* version, CString* path) const {
    int position = -1;
    for (INT_PTR i = 0; i < m_familyDrivers.GetSize(); ++i) {
        const CString& name = m_familyDrivers[i];
        if (name.GetLength() == lstrlenA(driver) && name.CompareNoCase(driver) == 0) {
            position = static_cast<int>(i);
            break;
        }
    }
    if (position < 0) return 0;
    int kind = GetOsKind();
    bool nt = IsNTKind(kind);
    if (nt && position > UninstApp()->m_driverCount) return 0;
    const CStringArray& borderlines = nt ? m_borderlines : m_placeholders;
    CString borderline = position < borderlines.GetSize() ? borderlines[position] : CString();

    DWORD need = 0, count = 0;
    // The first call merely asks for the buffer size and is expected to fail; a size of zero means
    // there are no drivers to look through.
    EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &need, &count);
    if (!need) return 0;
    std::vector<BYTE> buffer(need);
    if (!EnumPrinterDriversA(nullptr, nullptr, 2, buffer.data(), need, &need, &count)) return 0;
    auto* drivers = reinterpret_cast<const DRIVER_INFO_2A*>(buffer.data());
    const DRIVER_INFO_2A* found = nullptr;
    for (DWORD i = 0; i < count && !found; ++i)
        if (drivers[i].pName && lstrcmpiA(drivers[i].pName, driver) == 0) found = &drivers[i];
    CString fileVersion;
    if (!found || !found->pDriverPath || !GetProductVersion(found->pDriverPath, fileVersion)) return 0;
    // The two tests run in opposite directions. Here a driver is refused when the borderline
    // compares above its version, so an equal version passes. In the other branch the borderline
    // must sort strictly above: "1.5" accepts "1.4" but refuses "1.5", and a missing, empty
    // borderline refuses everything.
    if (kind == 6 || kind == 10) {
        if (CompareVersions(borderline, fileVersion) > 0) return 0;
    } else if (std::strcmp(borderline, fileVersion) <= 0) {
        // Byte order: the placeholder "A" sorts after every version that begins with a digit.
        return 0;
    }
    if (version) *version = fileVersion;
    // The path is copied out here because found points into the local buffer, which ends with this
    // call.
    if (path) *path = found->pDriverPath;
    return 1;
}

// The entry has the form "name,driver,port", so "Lab,winspool,LPT1:" is cut at the first comma to
// "Lab" before comparing. The comparison ignores case.
int IsWinIniDefaultPrinter(LPCSTR name) {
    char device[1072] = {};
    GetProfileStringA("windows", "device", "", device, 1072);
    CString text = device;
    int comma = text.Find(',');
    if (comma >= 0) text = text.Left(comma);
    return text.CompareNoCase(name) == 0;
}

// GetDefaultPrinterA is looked up at run time because systems before Windows 2000 lack it, and a
// static import would keep the program from starting there. A missing function or a failed query
// counts as "not the default".
int IsSpoolerDefaultPrinter(LPCSTR name) {
    typedef BOOL(WINAPI * GetDefaultPrinterFn)(LPSTR, LPDWORD);
    HMODULE spool = LoadLibraryA("WINSPOOL.DRV");
    if (!spool) return 0;
    auto get = reinterpret_cast<GetDefaultPrinterFn>(GetProcAddress(spool, "GetDefaultPrinterA"));
    char device[520] = {};
    DWORD size = sizeof device;
    int result = get && get(device, &size) && lstrcmpiA(device, name) == 0;
    FreeLibrary(spool);
    return result;
}

// Returns 0 when the printers cannot be enumerated and 1 otherwise, even if no row was added;
// OnInitDone relies on that difference through m_fillResult. Drawing is switched off while the
// rows change, so any return after this point has to switch it on again.
int CPrinterListDlg::FillPrinterList() {
    CWaitCursor wait;
    CFamilyRemover remover;
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    // The records go first: once DeleteAllItems has run, their pointers can no longer be reached
    // and the memory would leak.
    FreeAllRowData();
    m_list.DeleteAllItems();
    std::vector<BYTE> buffer;
    DWORD count = 0;
    if (!ListPrinters(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, buffer, count)) {
        m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
        return 0;
    }
    CString version;
    // One version is read for the whole fill and shown in all rows; it does not come from the
    // driver file that IsFamilyDriverPrinter checked.
    remover.ReadAboutVersion(version);
    CUninstallerApp* app = UninstApp();
    // Mode 1 filters by printer name and mode 2 by driver name. The -1 of an interactive run
    // matches neither, so the family's printers are then all listed.
    int mode = app->IsSilent() && app->m_options ? app->m_options->GetSelectionMode() : -1;
    int kind = GetOsKind();
    auto* list = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
        const PRINTER_INFO_2A& p = list[i];
        LPCSTR name = p.pPrinterName ? p.pPrinterName : "";
        LPCSTR driver = p.pDriverName ? p.pDriverName : "";
        if (!IsFamilyDriverPrinter(driver, nullptr, nullptr)) continue;
        if (mode == 1 && !IsInPrinterSelection(name)) continue;
        if (mode == 2 && !IsInDriverSelection(driver)) continue;
        CString display, shortName;
        DWORD flags = 0;
        FormatPrinterDisplayName(name, p.pServerName, display, shortName, flags);
        DWORD rowKind = 0;
        // Windows 9x marks a network printer with an attribute; on the other kinds a name that
        // begins with a backslash decides. The network test comes before the port test, so a
        // network printer on "FILE:" still gets kind 1.
        if (IsWin9xKind(kind) ? (p.Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0 : name[0] == '\\')
            rowKind = 1;
        else if (p.pPortName && lstrcmpiA(p.pPortName, "FILE:") == 0)
            rowKind = 2;
        BOOL isDefault = FALSE;
        if (IsWin9xKind(kind)) isDefault = (p.Attributes & PRINTER_ATTRIBUTE_DEFAULT) != 0;
        else if (kind == 5) isDefault = IsWinIniDefaultPrinter(name);
        else if (kind == 6 || kind == 10) isDefault = IsSpoolerDefaultPrinter(name);
        // The image is computed before the shared flag is added to rowKind. The other way round,
        // the flag would push the index out of the range 0 to 5.
        int image = static_cast<int>(rowKind) + (isDefault ? kDefaultImageOffset : 0);
        if ((!p.pServerName || !*p.pServerName) && rowKind != 1 && (p.Attributes & PRINTER_ATTRIBUTE_SHARED))
            rowKind += kRowKindShared;
        // The list keeps its rows sorted: the row is where InsertItem put it, not the count.
        int row = m_list.InsertItem(m_list.GetItemCount(), display, image);
        if (row < 0) continue;
        m_list.SetItemText(row, 1, driver);
        m_list.SetItemText(row, 2, version);
        // The real printer name is kept in the record because the visible text may be the
        // rewritten "Lab on srv" form.
        AddRowData(name, shortName, row, flags, rowKind);
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
    return 1;
}

// ------------------------------------------------------------------------------ buttons

LRESULT CPrinterListDlg::OnInitDone(WPARAM, LPARAM) {
    CUninstallerApp* app = UninstApp();
    if (m_list.GetItemCount() == 0) {
        GetDlgItem(IDCANCEL)->SetFocus();
        GetDlgItem(IDC_DELETE)->EnableWindow(app->m_messageDebugUI.CompareNoCase("1") != 0 && m_fillResult);
        GetDlgItem(IDC_SELECT_ALL)->EnableWindow(FALSE);
    } else {
        GetDlgItem(IDC_SELECT_ALL)->EnableWindow(TRUE);
        m_list.SetItemState(0, LVIS_FOCUSED, LVIS_FOCUSED);
        m_list.SetFocus();
    }
    return 0;
}

// An empty list matches neither branch, so Delete keeps the state that OnInitDone or
// SetButtonsBusy gave it. With message debugging on, a selection does not enable the button.
void CPrinterListDlg::UpdateDeleteButton() {
    CWnd* button = GetDlgItem(IDC_DELETE);
    if (!button) return;
    if (m_list.GetSelectedCount() == 0 && m_list.GetItemCount() > 0)
        button->EnableWindow(FALSE);
    else if (m_list.GetSelectedCount() > 0 && UninstApp()->m_messageDebugUI.CompareNoCase("1") != 0)
        button->EnableWindow(TRUE);
}

void CPrinterListDlg::OnSelectAll() {
    for (int i = 0; i < m_list.GetItemCount(); ++i) m_list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    UpdateDeleteButton();
}

// FALSE starts the busy state and does nothing but grey the four buttons. TRUE ends it: the list
// is read afresh, and the blanket enabling in the loop is then corrected to fit the new rows and
// the uninstall level.
void CPrinterListDlg::SetButtonsBusy(BOOL enable, BOOL afterCleanup) {
    for (UINT id : {IDC_DELETE, IDC_CLEANUP, IDCANCEL, IDC_SELECT_ALL})
        if (CWnd* button = GetDlgItem(id)) button->EnableWindow(enable);
    if (!enable) return;
    FillPrinterList();
    const UninstallSettings& s = UninstApp()->m_settings;
    // At level "1" Delete stays usable after a cleanup although no row is selected; in the other
    // cases it is greed out until a selection is made.
    BOOL deleteAfterCleanup = afterCleanup && s.uninstallLevel == "1";
    if (m_list.GetItemCount() == 0) {
        GetDlgItem(IDCANCEL)->SetFocus();
        GetDlgItem(IDC_DELETE)->EnableWindow(deleteAfterCleanup);
        GetDlgItem(IDC_SELECT_ALL)->EnableWindow(FALSE);
    }
    if (m_list.GetSelectedCount() == 0) {
        GetDlgItem(afterCleanup ? IDCANCEL : IDC_SELECT_ALL)->SetFocus();
        GetDlgItem(IDC_DELETE)->EnableWindow(deleteAfterCleanup);
    }
    // The loop above enabled the cleanup button at any level, so it has to be disabled again where
    // OnInitDialog hid it.
    if (s.uninstallLevel != "2") GetDlgItem(IDC_CLEANUP)->EnableWindow(FALSE);
    if (m_list.GetItemCount() > 0) {
        // The focus goes to the row that already has it, else to the last selected row, else to
        // row 0.
        int row = m_list.GetNextItem(-1, LVNI_FOCUSED);
        if (row < 0) {
            for (int i = m_list.GetItemCount() - 1; i >= 0 && row < 0; --i)
                if (m_list.GetItemState(i, LVIS_SELECTED)) row = i;
        }
        if (row < 0) row = 0;
        m_list.SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
        if (m_list.GetSelectedCount() > 0) m_list.SetFocus();
    }
}

void CPrinterListDlg::OnCleanup() {
    OnCleanupPrinters(this);
}

void CPrinterListDlg::OnProgressDebugButton() {
    OnProgressDebug(this);
}

// ------------------------------------------------------------------------------ drawing

CString ShortenTextToWidth(HDC dc, LPCSTR text, int width, int margin) {
    SIZE size{};
    int length = lstrlenA(text);
    GetTextExtentPoint32A(dc, text, length, &size);
    // Text that fits is returned unchanged, without dots. The margin counts against the width:
    // with 100 pixels, a margin of 4 and dots 9 wide, a cut text may use up to 87.
    if (size.cx + margin <= width) return text;
    SIZE dots{};
    GetTextExtentPoint32A(dc, "...", 3, &dots);
    // The places where whole characters end, so that a double-byte character is never halved.
    std::vector<int> ends;
    for (int at = 0; at < length;) {
        // A lead byte at the very end counts as one byte, so the position never runs past the
        // text.
        at += IsDBCSLeadByte(static_cast<BYTE>(text[at])) && at + 1 < length ? 2 : 1;
        ends.push_back(at);
    }
    int keep = 0;
    // The search starts one character before the end, since the whole text is already known not to
    // fit. It goes from long to short, so the first hit is the longest prefix. If none fits, keep
    // stays 0 and the result is just the dots.
    for (int i = static_cast<int>(ends.size()) - 2; i >= 0; --i) {
        GetTextExtentPoint32A(dc, text, ends[static_cast<size_t>(i)], &size);
        if (size.cx + dots.cx + margin <= width) {
            keep = ends[static_cast<size_t>(i)];
            break;
        }
    }
    return CString(text).Left(keep) + "...";
}

static void DrawCellText(HDC dc, LPCSTR text, RECT area, int format) {
    // The margin of 4 is the inset of 2 on either side.
    RECT inner{area.left + 2, area.top, area.right - 2, area.bottom};
    CString shown = ShortenTextToWidth(dc, text, area.right - area.left, 4);
    // A shortened text is drawn from the left whatever the column's alignment, so its beginning is
    // what stays visible.
    if (shown != text) format = DT_LEFT;
    DrawTextA(dc, shown, -1, &inner, format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// Paints the complete row, because OnNotify tells the list to skip its own drawing. Anything not
// drawn here, such as the selection, the icon or the focus frame, would be missing on screen.
void CPrinterListDlg::DrawRow(NMLVCUSTOMDRAW* draw) {
    HDC dc = draw->nmcd.hdc;
    int row = static_cast<int>(draw->nmcd.dwItemSpec);
    char text[520] = {};
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
    item.iItem = row;
    item.pszText = text;
    item.cchTextMax = 519;
    // GetItem reports only the state bits asked for in this mask; without it the row would look
    // unselected and unfocused.
    item.stateMask = 0xFFFF;
    m_list.GetItem(&item);
    bool selected = (item.state & (LVIS_SELECTED | LVIS_DROPHILITED)) != 0;
    CRect bounds;
    m_list.GetItemRect(row, &bounds, LVIR_BOUNDS);
    HBRUSH window = GetSysColorBrush(COLOR_WINDOW);
    FillRect(dc, &bounds, window);

    SIZE extent{};
    GetTextExtentPoint32A(dc, text, lstrlenA(text), &extent);
    int first = m_list.GetColumnWidth(0);
    // The label starts 20 pixels in, leaving room for the icon, and ends 6 pixels behind the text
    // or at the column's edge. A text 50 wide gives a right edge of 76 and a label 56 wide, enough
    // for the text plus the margin of 4. In a column of 60 it ends at 60 and the text is
    // shortened.
    RECT label{bounds.left + 20, bounds.top, bounds.left + std::min<int>(first, extent.cx + 26), bounds.bottom};
    FillRect(dc, &label, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));

    CRect icon;
    m_list.GetItemRect(row, &icon, LVIR_ICON);
    if (m_useImages && icon.Width() > 1 && item.iImage >= 0) {
        ImageList_Draw(m_images.m_hImageList, item.iImage, dc, icon.left + 2, icon.top, ILD_TRANSPARENT);
        PrinterRowData* data = RowData(row);
        // The record may be null, in which case the plain icon is drawn without the hand.
        if (data && (data->kind & kRowKindShared))
            ImageList_Draw(m_images.m_hImageList, kSharedOverlayImage, dc, icon.left + 2, icon.top, ILD_TRANSPARENT);
    }
    DrawCellText(dc, text, label, DT_LEFT);
    if ((item.state & LVIS_FOCUSED) && ::GetFocus() == m_list.m_hWnd) DrawFocusRect(dc, &label);

    // The highlight covers just the label, so the text colour must return to normal before the
    // other columns are drawn.
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    int left = bounds.left + first;
    // The column count is not stored: the loop ends when GetColumn fails for the next index.
    for (int column = 1;; ++column) {
        LVCOLUMNA info{};
        info.mask = LVCF_FMT | LVCF_WIDTH;
        if (!m_list.GetColumn(column, &info)) break;
        RECT cell{left, bounds.top, left + info.cx, bounds.bottom};
        left += info.cx;
        CString value = m_list.GetItemText(row, column);
        FillRect(dc, &cell, window);
        // The two low bits of fmt hold the justification; the other bits are flags and must be
        // masked off before comparing.
        int format = (info.fmt & 0x3) == LVCFMT_RIGHT    ? DT_RIGHT
                     : (info.fmt & 0x3) == LVCFMT_CENTER ? DT_CENTER
                                                                        : DT_LEFT;
        DrawCellText(dc, value, cell, format);
    }
}

BOOL CPrinterListDlg::OnNotify(WPARAM wparam, LPARAM lparam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->idFrom == IDC_PRINTER_LIST) {
        switch (header->code) {
            case NM_CUSTOMDRAW: {
                auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lparam);
                // The list sends item stages only if this first stage asks for them, so DrawRow
                // depends on this answer.
                if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
                    *result = CDRF_NOTIFYITEMDRAW;
                    return TRUE;
                }
                if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                    DrawRow(draw);
                    *result = CDRF_SKIPDEFAULT;
                    return TRUE;
                }
                *result = CDRF_DODEFAULT;
                return TRUE;
            }
            // Both notices lead to the same update, so keyboard changes of the selection reach the
            // Delete button as well as clicks.
            case NM_CLICK:
            case LVN_ITEMCHANGED:
                UpdateDeleteButton();
                *result = 0;
                return TRUE;
            default:
                break;
        }
    }
    // The header is the list's child window with the id 0. A double click on a divider changes a
    // column's width, and the label and shortened texts depend on that width, so the whole list is
    // redrawn.
    if (header->code == HDN_DIVIDERDBLCLICKA && m_list.m_hWnd && header->hwndFrom == ::GetDlgItem(m_list.m_hWnd, 0)) {
        m_list.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    return CDialog::OnNotify(wparam, lparam, result);
}

// ------------------------------------------------------------------------------ window

void CPrinterListDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        CRect rect;
        GetClientRect(&rect);
        // Centres the icon in the minimised window, rounding up: a width of 36 and an icon of 32
        // give (36 - 32 + 1) / 2 = 2.
        dc.DrawIcon((rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2, m_icon);
        return;
    }
    CDialog::OnPaint();
}

void CPrinterListDlg::OnSysCommand(UINT id, LPARAM lparam) {
    // The standard commands of Windows start at 0xF000, so moving, sizing and closing are not
    // affected by this range.
    if (id >= 0x10 && id <= 0x1F) return;
    CDialog::OnSysCommand(id, lparam);
}

void CPrinterListDlg::OnDestroy() {
    // The rows' records go with the window, however it ends.
    FreeAllRowData();
    CDialog::OnDestroy();
    // A silent run does not need the exit button to finish, so the window's end triggers the
    // cleanup here.
    if (UninstApp()->IsSilent()) FinalCleanup();
}

void CPrinterListDlg::OnExit() {
    CWaitCursor wait;
    // Cleanup comes before EndDialog, while the list window still exists and can be detached from
    // its images.
    FinalCleanup();
    EndDialog(IDCANCEL);
}

void CPrinterListDlg::OnMessageDebug() {
    CMessageDebugDlg dlg(this);
    dlg.DoModal();
}

// The flag lives in the application object and is set before the work starts, so a second call
// returns at once. Services are started again only if this run recorded that it stopped them.
void CPrinterListDlg::FinalCleanup() {
    CUninstallerApp* app = UninstApp();
    if (app->m_finalCleanupDone) return;
    app->m_finalCleanupDone = TRUE;
    FreeAllRowData();
    int kind = GetOsKind();
    if (app->m_companionServiceStopped) {
        if (IsNTKind(kind)) Tool_QBXServiceStopAndStart(1, 0);
        else Tool_QBXServiceControl(2, 0);
    }
    if (IsNTKind(kind) && app->m_spoolerStopped) RestartSpoolerDependents();
    app->RemoveWorkingCopy();
    // The list must let go of the image list before it is destroyed, or the control would keep a
    // dead handle.
    if (m_list.m_hWnd) m_list.SetImageList(nullptr, LVSIL_SMALL);
    m_images.DeleteImageList();
}

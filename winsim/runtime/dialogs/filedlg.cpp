// GetOpenFileNameA / GetSaveFileNameA: modal dialogs with a file-name field, the file types
// and the files of the folder, checking what the flags ask before they answer.
#include <cstring>
#include <filesystem>

#include "dialogs_internal.h"
#include "winsim/internal/paths.h"
#include "winsim/internal/text.h"

namespace winsim::ui {
namespace {

// Holds the reason the last file dialog on this thread gave no answer. Run clears it at the start,
// so a plain cancel leaves 0; Run, Accept and the WM_INITDIALOG step set a code when something
// fails. Being thread_local, it is seen only by a caller on the thread that ran the dialog.
thread_local DWORD last_error = 0;

// Picks the Japanese text when the ANSI code page is 932, converting it from UTF-8 through UTF-16
// because the A functions used here take ANSI bytes. On other code pages the English text is used.
std::string Jp(const char* utf8, const char* english) {
    return AnsiCodePage() == 932 ? FromUtf16(Utf8ToUtf16(utf8), 932) : std::string(english);
}

// The last "\\" of a path, found by characters: the second byte of a double-byte character
// (0x5C in Shift-JIS) is no separator. npos when there is none.
size_t LastSeparator(std::string_view path) {
    // Walks forward from the start and keeps the latest hit: going backward, a lone 0x5C could not
    // be told from the second half of a double-byte character. "C:\docs\a.txt" gives 7.
    size_t last = std::string_view::npos;
    for (size_t at = 0; at < path.size(); at += CharLength(path, at))
        if (path[at] == '\\') last = at;
    return last;
}

// A name a file can have: no control characters, none of < > | " and a colon only after the
// drive letter of a whole path (double-byte characters taken whole).
bool ValidPathText(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += CharLength(text, at)) {
        if (CharLength(text, at) == 2) continue;
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x20 || c == '<' || c == '>' || c == '|' || c == '"') return false;
        // Only index 1 may hold a colon, so "C:\a.txt" passes and "ab:c" fails. Empty text passes,
        // which lets a caller start with no initial name.
        if (c == ':' && at != 1) return false;
    }
    return true;
}

struct FilterEntry {
    std::string name;
    std::string pattern;  // "*.txt;*.log"
};

// Splits the caller's filter block, a run of null-terminated name and pattern strings closed by an
// empty string. "Text\0*.txt\0All\0*.*\0\0" gives two entries. The block must have that closing
// empty string, as nothing else bounds the walk. A null filter gives an empty list, which
// FillFiles treats as "*.*".
std::vector<FilterEntry> Filters(LPCSTR filter) {
    std::vector<FilterEntry> out;
    if (!filter) return out;
    for (const char* p = filter; *p;) {
        FilterEntry e;
        e.name = p;
        p += e.name.size() + 1;
        // A name with no pattern after it is dropped. Stopping here also keeps p from stepping
        // past the closing null.
        if (!*p) break;
        e.pattern = p;
        p += e.pattern.size() + 1;
        out.push_back(e);
    }
    return out;
}

bool MatchPattern(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (pattern[0] == '*') {
        // The star first stands for nothing, then for one more byte each round. The loop includes
        // i == name.size(), so a star can also take the whole rest of the name.
        for (size_t i = 0; i <= name.size(); ++i)
            if (MatchPattern(name.substr(i), pattern.substr(1))) return true;
        return false;
    }
    if (name.empty()) return false;
    // Letters compare without regard to case, both sides raised by the rules of the ANSI code
    // page.
    if (pattern[0] != '?' && UpperAnsiByte(static_cast<unsigned char>(pattern[0]), AnsiCodePage()) !=
                                 UpperAnsiByte(static_cast<unsigned char>(name[0]), AnsiCodePage()))
        return false;
    return MatchPattern(name.substr(1), pattern.substr(1));
}

// Tries the patterns between semicolons one at a time until one fits. For "*.txt;*.log" the first
// semicolon is at 5, so the first piece is "*.txt" and the next starts at 6.
bool MatchAny(const std::string& name, const std::string& patterns) {
    size_t start = 0;
    for (;;) {
        size_t semi = patterns.find(';', start);
        std::string one = patterns.substr(start, semi == std::string::npos ? semi : semi - start);
        // "*.*" means every file, also one without a dot such as README, which plain matching
        // would turn away for lack of the dot.
        if (one == "*.*" || MatchPattern(name, one)) return true;
        if (semi == std::string::npos) return false;
        start = semi + 1;
    }
}

// The state of one dialog run. It lives on Run's stack and reaches FileDialogProc through the
// WM_INITDIALOG parameter, then through DWLP_USER. The order of filters must stay the same as the
// entries of cmb1, because the selection there is used as an index here.
struct Session {
    LPOPENFILENAMEA ofn;
    bool save;
    std::string folder;  // Windows path of the folder shown
    std::vector<FilterEntry> filters;
    HWND hook_child = nullptr;  // the Explorer-style hook's child dialog

    // Null unless the caller set OFN_ENABLEHOOK, so a stale lpfnHook without the flag is ignored.
    // OFN_EXPLORER then decides between the two kinds: an old-style hook is called directly with
    // the dialog's messages, an Explorer-style one becomes the procedure of a child dialog.
    LPOFNHOOKPROC Hook() const { return (ofn->Flags & OFN_ENABLEHOOK) ? ofn->lpfnHook : nullptr; }
    bool OldStyleHook() const { return Hook() && !(ofn->Flags & OFN_EXPLORER); }
    bool ExplorerHook() const { return Hook() && (ofn->Flags & OFN_EXPLORER); }
};

// Tells the Explorer-style hook's child dialog of an event; its DWLP_MSGRESULT answers.
LONG_PTR NotifyHook(HWND dialog, Session& s, UINT code, LPSTR file) {
    if (!s.hook_child) return 0;
    OFNOTIFYA notify{};
    notify.hdr.hwndFrom = dialog;
    notify.hdr.idFrom = 0;
    notify.hdr.code = code;
    notify.lpOFN = s.ofn;
    notify.pszFile = file;
    // Cleared first so that a hook which sets no result counts as answering 0, not with what it
    // left from an earlier notification.
    SetWindowLongPtrA(s.hook_child, DWLP_MSGRESULT, 0);
    SendMessageA(s.hook_child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    // The hook may destroy its child while handling the message, so the window is checked before
    // its result is read.
    return IsWindow(s.hook_child) ? GetWindowLongPtrA(s.hook_child, DWLP_MSGRESULT) : 0;
}

// Whether the hook lets the chosen name (already in lpstrFile) be the answer.
bool HookAccepts(HWND dialog, Session& s) {
    if (s.OldStyleHook()) {
        // The message number is registered on first use and kept for later calls. A result of 0
        // from the hook accepts the name; anything else keeps the dialog open.
        static const UINT file_ok = RegisterWindowMessageA(FILEOKSTRINGA);
        return s.Hook()(dialog, file_ok, 0, reinterpret_cast<LPARAM>(s.ofn)) == 0;
    }
    // Without a hook child NotifyHook returns 0, so a dialog with no hook accepts here.
    return NotifyHook(dialog, s, CDN_FILEOK, s.ofn->lpstrFile) == 0;
}

// The Explorer-style hook's child dialog: empty, at the top left of the file dialog.
HWND CreateHookChild(HWND dialog, Session& s) {
    resources::DialogTemplate t;
    t.style = WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_3DLOOK;
    // The hook itself serves as the dialog procedure, and the caller's OPENFILENAMEA is passed as
    // its WM_INITDIALOG parameter. The child is made modeless, as the file dialog around it runs
    // the message loop.
    return CreateDialogFromTemplate(t, s.ofn->hInstance, dialog, reinterpret_cast<DLGPROC>(s.Hook()),
                                    reinterpret_cast<LPARAM>(s.ofn), false);
}

// Looks the Windows path up on the host file system. is_dir is written only when the path exists,
// so callers must test the return value before reading it. A path with no host counterpart counts
// as missing.
bool Exists(const std::string& windows_path, bool* is_dir = nullptr) {
    auto host = ToHostPath(windows_path);
    std::error_code ec;
    if (!host || !std::filesystem::exists(*host, ec)) return false;
    if (is_dir) *is_dir = std::filesystem::is_directory(*host, ec);
    return true;
}

// Rebuilds the file list from s.folder and the filter selected in cmb1, so both must be up to date
// before the call. The list is emptied first; a folder that cannot be mapped or opened therefore
// shows no files.
void FillFiles(HWND dialog, Session& s) {
    SendDlgItemMessageA(dialog, lst1, LB_RESETCONTENT, 0, 0);
    int sel = static_cast<int>(SendDlgItemMessageA(dialog, cmb1, CB_GETCURSEL, 0, 0));
    // With no selection, CB_GETCURSEL gives -1 and all files are shown.
    std::string pattern = sel >= 0 && sel < static_cast<int>(s.filters.size()) ? s.filters[static_cast<size_t>(sel)].pattern : "*.*";
    auto host = ToHostPath(s.folder);
    if (!host) return;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(*host, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto win = ToWindowsPath(entry.path());
        if (!win) continue;
        size_t slash = LastSeparator(*win);
        std::string name = slash == std::string::npos ? *win : win->substr(slash + 1);
        if (MatchAny(name, pattern)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& n : names) SendDlgItemMessageA(dialog, lst1, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
}

// The chosen name made whole: the folder, the default extension.
std::string FullName(const Session& s, std::string name) {
    std::string full = name;
    bool absolute = name.size() >= 2 && name[1] == ':';
    // A root such as "C:\" already ends in a separator, so none is added: "C:\" and "a.txt" make
    // "C:\a.txt", while "C:\docs" gets one between.
    bool ends_in_separator = !s.folder.empty() && LastSeparator(s.folder) == s.folder.size() - 1;
    if (!absolute) full = s.folder + (s.folder.empty() || ends_in_separator ? "" : "\\") + name;
    auto normal = FullWindowsPath(full);
    if (normal) full = *normal;
    size_t slash = LastSeparator(full);
    std::string last = full.substr(slash == std::string::npos ? 0 : slash + 1);
    // The extension is added only when the last part has no dot: "notes" with "txt" becomes
    // "notes.txt", while "notes.md" stays. Looking at the last part alone keeps a dot in a folder
    // name from counting.
    if (last.find('.') == std::string::npos && s.ofn->lpstrDefExt && *s.ofn->lpstrDefExt)
        full += std::string(".") + s.ofn->lpstrDefExt;
    return full;
}

// Handles OK and a double-click in the list. It returns true once it has ended the dialog, which
// includes the buffer-too-small case, and false when the dialog stays open for another try. Checks
// run from the typed text to the disk to the caller's buffer, and the hook is asked last.
bool Accept(HWND dialog, Session& s) {
    char buf[MAX_PATH * 2] = {};
    GetDlgItemTextA(dialog, edt1, buf, sizeof buf);
    std::string name = buf;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return false;
    std::string title = WindowText(dialog);
    if (name.find_first_of("*?") != std::string::npos) {  // a pattern: show those files
        FilterEntry e{name, name};
        // The typed pattern goes to the front of both the vector and the combo box, keeping their
        // indexes in step. It must be selected before FillFiles, which reads the selection.
        s.filters.insert(s.filters.begin(), e);
        SendDlgItemMessageA(dialog, cmb1, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        SendDlgItemMessageA(dialog, cmb1, CB_SETCURSEL, 0, 0);
        FillFiles(dialog, s);
        return false;
    }
    if (!ValidPathText(name)) {
        MessageBoxA(dialog, (name + Jp("\nファイル名が正しくありません。", "\nThe file name is not valid.")).c_str(),
                    title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    std::string full = FullName(s, name);
    bool is_dir = false;
    if (Exists(full, &is_dir) && is_dir) {  // a folder: go into it
        s.folder = full;
        SetDlgItemTextA(dialog, edt1, "");
        SetDlgItemTextA(dialog, cmb2, s.folder.c_str());
        FillFiles(dialog, s);
        return false;
    }
    std::string folder = full.substr(0, LastSeparator(full));
    // Cutting "C:\a.txt" at its separator leaves "C:", which means the drive's current folder; the
    // separator is put back to name the root.
    if (folder.size() == 2) folder += '\\';
    DWORD flags = s.ofn->Flags;
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !(Exists(folder, &is_dir) && is_dir)) {
        MessageBoxA(dialog, (full + Jp("\nパスが存在しません。\nパスを確認してください。", "\nThe path does not exist.\nCheck the path and try again.")).c_str(),
                    title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    bool exists = Exists(full);
    if (!s.save && (flags & OFN_FILEMUSTEXIST) && !exists) {
        MessageBoxA(dialog,
                    (full + Jp("\nファイルが見つかりません。\nファイル名を確認して再実行してください。",
                               "\nFile not found.\nPlease verify the correct file name was given."))
                        .c_str(),
                    title.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (s.save && (flags & OFN_OVERWRITEPROMPT) && exists) {
        int answer = MessageBoxA(dialog, (full + Jp(" は既に存在します。\n上書きしますか?", " already exists.\nDo you want to replace it?")).c_str(),
                                 title.c_str(), MB_YESNO | MB_ICONEXCLAMATION);
        if (answer != IDYES) return false;
    }
    // The answer, when the caller's buffer holds it.
    if (!s.ofn->lpstrFile || full.size() + 1 > s.ofn->nMaxFile) {
        last_error = FNERR_BUFFERTOOSMALL;
        if (s.ofn->lpstrFile && s.ofn->nMaxFile >= 2) {
            // The needed size goes into the first two bytes of the buffer, capped at 0xFFFF to fit
            // a WORD, and only when the buffer has room for those two bytes.
            WORD need = static_cast<WORD>(std::min<size_t>(full.size() + 1, 0xFFFF));
            std::memcpy(s.ofn->lpstrFile, &need, sizeof need);
        }
        EndDialog(dialog, IDABORT);
        return true;
    }
    // Written before HookAccepts, since the hook reads the chosen name from the caller's
    // structure. If the hook refuses, the dialog stays open and the next accepted name overwrites
    // it.
    std::memcpy(s.ofn->lpstrFile, full.c_str(), full.size() + 1);
    // The box exists only when OFN_HIDEREADONLY was not given; without it the caller's
    // OFN_READONLY bit is left as it was.
    if (GetDlgItem(dialog, chk1)) {
        if (IsDlgButtonChecked(dialog, chk1) == BST_CHECKED) s.ofn->Flags |= OFN_READONLY;
        else s.ofn->Flags &= ~static_cast<DWORD>(OFN_READONLY);
    }
    size_t slash = LastSeparator(full);
    std::string file_title = full.substr(slash + 1);
    // Offsets count bytes from the start of the path. For "C:\docs\a.txt" slash is 7, so
    // nFileOffset is 8; the dot is at 1 in "a.txt", so nFileExtension is 7 + 1 + 1 + 1 = 10. With
    // no dot it points at the closing null.
    s.ofn->nFileOffset = static_cast<WORD>(slash + 1);
    size_t dot = file_title.find_last_of('.');
    s.ofn->nFileExtension = dot == std::string::npos ? static_cast<WORD>(full.size()) : static_cast<WORD>(slash + 1 + dot + 1);
    // A title that does not fit with its null is not copied, and the caller's buffer stays
    // untouched.
    if (s.ofn->lpstrFileTitle && s.ofn->nMaxFileTitle > file_title.size())
        std::memcpy(s.ofn->lpstrFileTitle, file_title.c_str(), file_title.size() + 1);
    int sel = static_cast<int>(SendDlgItemMessageA(dialog, cmb1, CB_GETCURSEL, 0, 0));
    s.ofn->nFilterIndex = sel >= 0 ? static_cast<DWORD>(sel + 1) : 0;
    if (!HookAccepts(dialog, s)) return false;
    if (!(flags & OFN_NOCHANGEDIR) && !s.save) SetCurrentDirectoryPath(folder);
    EndDialog(dialog, IDOK);
    return true;
}

INT_PTR CALLBACK FileDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Null until WM_INITDIALOG stores the session, so messages that come earlier must not use it.
    auto* s = reinterpret_cast<Session*>(GetWindowLongPtrA(dialog, DWLP_USER));
    // An old-style hook sees each message first; what it handles goes no further.
    if (s && msg != WM_INITDIALOG && s->OldStyleHook() && s->Hook()(dialog, msg, wparam, lparam)) return TRUE;
    switch (msg) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lparam);
            s = reinterpret_cast<Session*>(lparam);
            for (const auto& f : s->filters)
                SendDlgItemMessageA(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
            if (!s->filters.empty()) {
                // nFilterIndex counts from 1. 0 and values past the end select the first filter:
                // with two filters, 5 becomes 4 and then 0.
                DWORD index = s->ofn->nFilterIndex ? s->ofn->nFilterIndex - 1 : 0;
                if (index >= s->filters.size()) index = 0;
                SendDlgItemMessageA(dialog, cmb1, CB_SETCURSEL, index, 0);
            }
            SendDlgItemMessageA(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s->folder.c_str()));
            SendDlgItemMessageA(dialog, cmb2, CB_SETCURSEL, 0, 0);
            // The buffer is read no further than nMaxFile, in case it holds no closing null.
            std::string initial = s->ofn->lpstrFile ? std::string(s->ofn->lpstrFile, strnlen(s->ofn->lpstrFile, s->ofn->nMaxFile)) : "";
            size_t slash = LastSeparator(initial);
            if (slash != std::string::npos) initial = initial.substr(slash + 1);
            SetDlgItemTextA(dialog, edt1, initial.c_str());
            if (GetDlgItem(dialog, chk1))
                CheckDlgButton(dialog, chk1, (s->ofn->Flags & OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
            // Comes after the filter has been selected, because the list is built from that
            // selection.
            FillFiles(dialog, *s);
            HWND edit = GetDlgItem(dialog, edt1);
            SendMessageA(edit, EM_SETSEL, 0, -1);
            SetFocus(edit);
            // The hook comes once the dialog is set up: it may end the dialog at once.
            if (s->OldStyleHook()) {
                s->Hook()(dialog, WM_INITDIALOG, wparam, reinterpret_cast<LPARAM>(s->ofn));
            } else if (s->ExplorerHook()) {
                // The child must exist before CDN_INITDONE can be sent. If it cannot be made, the
                // whole dialog ends with an error rather than running without the hook the caller
                // asked for.
                s->hook_child = CreateHookChild(dialog, *s);
                if (!s->hook_child) {
                    last_error = CDERR_DIALOGFAILURE;
                    EndDialog(dialog, IDABORT);
                    return FALSE;
                }
                NotifyHook(dialog, *s, CDN_INITDONE, nullptr);
            }
            // FALSE tells the dialog manager to leave the focus on the edit field, where it was
            // just set.
            return FALSE;
        }
        case WM_COMMAND:
            if (!s) return FALSE;
            switch (LOWORD(wparam)) {
                case IDOK: Accept(dialog, *s); return TRUE;
                case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
                case lst1:
                    if (HIWORD(wparam) == LBN_SELCHANGE || HIWORD(wparam) == LBN_DBLCLK) {
                        int i = static_cast<int>(SendDlgItemMessageA(dialog, lst1, LB_GETCURSEL, 0, 0));
                        char name[MAX_PATH] = {};
                        // LB_GETTEXT returns the length, or a negative value on error, so the
                        // field changes only when a name was really read.
                        if (i >= 0 && SendDlgItemMessageA(dialog, lst1, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name)) > 0)
                            SetDlgItemTextA(dialog, edt1, name);
                        // A double-click first puts the name in the field and then accepts it,
                        // because Accept reads the field and not the list.
                        if (HIWORD(wparam) == LBN_DBLCLK) Accept(dialog, *s);
                    }
                    return TRUE;
                case cmb1:
                    if (HIWORD(wparam) == CBN_SELCHANGE) FillFiles(dialog, *s);
                    return TRUE;
                default: return FALSE;
            }
        default: return FALSE;
    }
}

// Does the work of both exported functions: checks the input, picks the folder, builds the
// template in memory and runs it to its end. TRUE comes back only for IDOK; cancel and failure
// both give FALSE and differ by last_error.
BOOL Run(LPOPENFILENAMEA ofn, bool save) {
    last_error = 0;
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEA, lpTemplateName)) {
        last_error = CDERR_STRUCTSIZE;
        return FALSE;
    }
    Session s{ofn, save, {}, Filters(ofn->lpstrFilter)};
    std::string initial = ofn->lpstrFile ? std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile)) : "";
    // An initial name no file can have is refused before anything is shown.
    if (!ValidPathText(initial)) {
        last_error = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    // The folder shown: the one the initial name holds, else the initial folder, else the
    // current one; a folder that does not exist gives way to the next.
    size_t slash = LastSeparator(initial);
    bool is_dir = false;
    std::vector<std::string> candidates;
    // For "C:\a.txt" the separator is at 2, so 3 characters are kept to give the root "C:\"; for
    // "C:\docs\a.txt" it is at 7 and "C:\docs" is kept.
    if (slash != std::string::npos) candidates.push_back(initial.substr(0, slash == 2 ? 3 : slash));
    if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) candidates.emplace_back(ofn->lpstrInitialDir);
    candidates.push_back(CurrentDirectory());
    for (const auto& c : candidates) {
        auto full = FullWindowsPath(c);
        // Set before the check, so if no candidate exists the last one, the current folder, stays.
        s.folder = full ? *full : c;
        if (Exists(s.folder, &is_dir) && is_dir) break;
    }

    resources::DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
    std::string title = ofn->lpstrTitle ? ofn->lpstrTitle
                                        : save ? Jp("名前を付けて保存", "Save As") : Jp("ファイルを開く", "Open");
    t.title = AnsiToUtf16(title);
    t.cx = 280;
    t.cy = 164;
    // Each label stands right before its control: the dialog manager moves the focus from a
    // label's & key to the next control that can take it. The order of items is also the tab
    // order.
    t.items.push_back(TemplateItem("Static", save ? Jp("保存する場所(&I):", "Save &in:") : Jp("ファイルの場所(&I):", "Look &in:"), stc4, SS_LEFT, 6, 6, 72, 10));
    t.items.push_back(TemplateItem("ComboBox", "", cmb2, CBS_DROPDOWNLIST | WS_TABSTOP, 80, 4, 194, 100));
    t.items.push_back(TemplateItem("ListBox", "", lst1, LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 6, 22, 268, 90));
    t.items.push_back(TemplateItem("Static", Jp("ファイル名(&N):", "File &name:"), stc3, SS_LEFT, 6, 118, 72, 10));
    t.items.push_back(TemplateItem("Edit", "", edt1, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 80, 116, 134, 12));
    t.items.push_back(TemplateItem("Static", save ? Jp("ファイルの種類(&T):", "Save as &type:") : Jp("ファイルの種類(&T):", "Files of &type:"), stc2, SS_LEFT, 6, 136, 72, 10));
    t.items.push_back(TemplateItem("ComboBox", "", cmb1, CBS_DROPDOWNLIST | WS_TABSTOP, 80, 134, 134, 100));
    t.items.push_back(TemplateItem("Button", save ? Jp("保存(&S)", "&Save") : Jp("開く(&O)", "&Open"), IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 220, 116, 54, 14));
    t.items.push_back(TemplateItem("Button", Jp("キャンセル", "Cancel"), IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 220, 134, 54, 14));
    if (!(ofn->Flags & OFN_HIDEREADONLY)) {
        t.items.push_back(TemplateItem("Button", Jp("読み取り専用ファイルとして開く(&R)", "Open as &read-only"), chk1,
                                       BS_AUTOCHECKBOX | WS_TABSTOP, 80, 150, 140, 10));
        t.cy = 166;
    }
    // This call returns only after the dialog has ended, so handing out the address of the local
    // session holds.
    INT_PTR result = RunModalDialog(t, nullptr, ofn->hwndOwner, FileDialogProc, reinterpret_cast<LPARAM>(&s), save ? "save" : "open");
    if (result < 0) last_error = CDERR_DIALOGFAILURE;
    return result == IDOK ? TRUE : FALSE;
}

}  // namespace
}  // namespace winsim::ui

extern "C" {

WINSIM_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) { return winsim::ui::Run(ofn, false); }
WINSIM_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn) { return winsim::ui::Run(ofn, true); }
WINSIM_API DWORD WINAPI CommDlgExtendedError(void) { return winsim::ui::last_error; }

}  // extern "C"

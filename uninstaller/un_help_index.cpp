// The index files that the help viewer made beside a driver's help file (".GID", and on NT
// the full-text ".FTS" in the Windows help folder), deleted with the driver.
#include "uninst.h"
#include "un_remove.h"

// The path with its ".hlp" ending (any case) replaced by `ending`; empty when the path does
// not end so, since any other name would be the help file itself or a stranger's file.
static CString ReplaceHelpEnding(const CString& path, LPCSTR ending) {
    if (path.GetLength() < 4 || path.Right(4).CompareNoCase(".hlp") != 0) return CString();
    return path.Left(path.GetLength() - 4) + ending;
}

static CString FolderWithoutFinalSlash(LPCSTR folder) {
    CString text = folder;
    if (!text.IsEmpty() && text[text.GetLength() - 1] == '\\') text.Delete(text.GetLength() - 1);
    return text;
}

static void DeleteArchived(LPCSTR path) {
    SetFileAttributesA(path, FILE_ATTRIBUTE_ARCHIVE);
    DeleteFileA(path);
}

int DeleteHelpIndexFiles(const DRIVER_INFO_3A* record) {
    if (!record || !record->pHelpFile || !*record->pHelpFile) return 1;
    const int kind = GetOsKind();
    CString help = record->pHelpFile;
    if (kind == 3) {
        if (help.Find('\\') < 0) {
            char system[MAX_PATH] = {};
            GetSystemDirectoryA(system, MAX_PATH);
            help = FolderWithoutFinalSlash(system) + "\\" + help;
        }
        CString index = ReplaceHelpEnding(help, ".gid");
        if (!index.IsEmpty()) DeleteArchived(index);
    } else if (kind == 6) {
        CString index = ReplaceHelpEnding(help, ".gid");
        if (index.IsEmpty()) return 1;
        DeleteArchived(index);
        CString name = ReplaceHelpEnding(help.Mid(help.ReverseFind('\\') + 1), ".fts");
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        DeleteArchived(FolderWithoutFinalSlash(windows) + "\\help\\" + name);
    }
    return 1;
}

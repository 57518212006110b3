// The dialogs and message boxes the test's own thread shows now, for tests that run a modal
// dialog on that thread and answer what it puts up.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

struct ThreadDialog {
    HWND hwnd;
    std::string title, text;  // text: a message box's text (control 0xFFFF), else empty
};

// The visible "#32770" windows of this thread, in the order the system lists them.
inline std::vector<ThreadDialog> ThreadDialogs() {
    std::vector<ThreadDialog> out;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            char cls[32] = "";
            GetClassNameA(w, cls, sizeof cls);
            if (std::strcmp(cls, "#32770") == 0 && IsWindowVisible(w)) {
                char title[128] = "", text[512] = "";
                GetWindowTextA(w, title, sizeof title);
                GetDlgItemTextA(w, 0xFFFF, text, sizeof text);
                reinterpret_cast<std::vector<ThreadDialog>*>(p)->push_back({w, title, text});
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

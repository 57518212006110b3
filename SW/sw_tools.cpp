// Hidden key sequences and tool plug-ins of the status window. None is offered yet: keys are
// ignored and there is no tool to release.
#include "sw.h"

void OnHiddenKey(HWND window, UINT character) {
    (void)window;
    (void)character;
}

void OnKeySequenceTimer(HWND window) {
    KillTimer(window, SW_TIMER_KEY_SEQUENCE);
}

void OnToolClosed(HWND window, HWND tool) {
    (void)window;
    (void)tool;
}

void OnToolReleaseTimer(HWND window) {
    KillTimer(window, SW_TIMER_TOOL_RELEASE);
    g_sw.toolTimer = FALSE;
}

void ReleaseTools() {}

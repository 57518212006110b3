// The window manager's state in the host, shared by its windows, messages and mailslot
// files: every window of the machine by handle, the z-order of the top-level windows and
// the children of each window, activation, and the host's own taskbar window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

namespace winsim::host::windows {

struct Window {
    proto::WindowRecord record;
    std::vector<uint32_t> children;  // in z-order, the top one first
    bool host_owned = false;         // the taskbar: the host answers its messages
};

// The window of a handle, or nullptr.
Window* Find(uint32_t hwnd);
// Top-level windows (not message-only) in z-order, the top one first.
std::vector<uint32_t> TopLevel();
// Every window of a thread.
std::vector<uint32_t> OfThread(uint32_t tid);

// Messages hear of windows that went (their queued messages, timers and sends go too).
void SetDestroyedHook(std::function<void(uint32_t hwnd, uint32_t tid)> hook);

// Makes the host's own windows once (the taskbar unless machine.ini says taskbar=0).
void EnsureHostWindows(Host& host);

}  // namespace winsim::host::windows

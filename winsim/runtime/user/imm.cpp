// Input contexts: each thread has a default context its windows use until a program gives a
// window another one or none (ImmAssociateContext), which turns its input method off.
#include <windows.h>
#include <imm.h>

#include "winsim/internal/user.h"

namespace winsim::user {
namespace {

// A thread's default context: a value of its own, never a null one.
HIMC DefaultContext(DWORD tid) { return reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x494D0000u) + (tid & 0xFFFFu)); }

std::optional<LocalWindow> OwnWindow(HWND hwnd) {
    auto local = FindLocal(H(hwnd));
    if (!local) SetLastError(IsWindow(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return local;
}

HIMC ContextOf(const LocalWindow& w) { return w.ime_set ? w.ime : DefaultContext(w.tid); }

}  // namespace

bool ImeOff(uint32_t hwnd) {
    auto local = FindLocal(hwnd);
    return local && local->ime_set && !local->ime;
}

}  // namespace winsim::user

using namespace winsim::user;

extern "C" {

HIMC WINAPI ImmGetContext(HWND hwnd) {
    auto w = OwnWindow(hwnd);
    return w ? ContextOf(*w) : nullptr;
}

BOOL WINAPI ImmReleaseContext(HWND hwnd, HIMC) { return OwnWindow(hwnd) ? TRUE : FALSE; }

HIMC WINAPI ImmAssociateContext(HWND hwnd, HIMC context) {
    auto w = OwnWindow(hwnd);
    if (!w) return nullptr;
    HIMC previous = ContextOf(*w);
    SetLocalContext(H(hwnd), context);
    return previous;
}

}  // extern "C"

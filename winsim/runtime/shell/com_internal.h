// The component library's classes, for the files that implement them.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <string>

namespace winsim::com {

bool ThreadInitialised();
std::u16string ToWide(const char* text);  // ANSI code page to UTF-16
std::string ToAnsi(const WCHAR* text);
HRESULT CopyOut(const std::string& text, LPSTR out, int cch);

// A new object with one reference.
IUnknown* NewShellLink();
IUnknown* NewFirewallManager();
IUnknown* NewFirewallApplication();

// The reference count of an object made by `new`; the last Release deletes it.
class RefCount {
  public:
    ULONG Add() { return ++count_; }
    ULONG Drop() { return --count_; }

  private:
    std::atomic<ULONG> count_{1};
};

}  // namespace winsim::com

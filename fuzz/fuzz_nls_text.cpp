// Text from outside (files, records, resources) through the code page conversions, the
// character walks and FormatMessageA's template parser.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// FormatMessageA's blocks come from LocalAlloc when the run-time has it, else from malloc.
extern "C" HLOCAL WINAPI LocalFree(HLOCAL block) __attribute__((weak));

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const UINT kPages[] = {CP_ACP, CP_OEMCP, 932, 1252, 437, CP_UTF8};
    const UINT cp = kPages[data[0] % 6];
    const DWORD flags = (data[0] & 0x80) ? MB_ERR_INVALID_CHARS : 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    int n = MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n > 0) {
        std::vector<WCHAR> wide(n);
        if (MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), wide.data(),
                                n) != n)
            __builtin_trap();
        int m = WideCharToMultiByte(cp, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
        std::vector<char> back(m > 0 ? m : 1);
        if (m > 0 &&
            WideCharToMultiByte(cp, 0, wide.data(), n, back.data(), m, nullptr, nullptr) != m)
            __builtin_trap();
    }

    // Walks stay inside the text and end at its terminator.
    const char* start = text.c_str();
    const char* end = start + std::char_traits<char>::length(start);
    const char* p = start;
    while (p < end) {
        const char* q = CharNextA(p);
        if (q <= p || q > end) __builtin_trap();
        if (CharPrevA(start, q) > p) __builtin_trap();
        p = q;
    }

    // Templates with inserts: every slot points at zeros, which end a narrow and a wide text.
    static const char16_t kZeros[8] = {};
    std::vector<DWORD_PTR> args(100, reinterpret_cast<DWORD_PTR>(kZeros));
    char* out = nullptr;
    DWORD r = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                 FORMAT_MESSAGE_ALLOCATE_BUFFER | (data[0] & 0x3F),
                             start, 0, 0, reinterpret_cast<LPSTR>(&out), 0,
                             reinterpret_cast<va_list*>(args.data()));
    if (r && out) {
        if (LocalFree)
            LocalFree(out);
        else
            std::free(out);
    }
    return 0;
}

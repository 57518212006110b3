// Code pages: GetACP and the two conversion calls.
#include <windows.h>

#include <cstring>
#include <string>

#include "winsim/internal/text.h"

namespace {

// CP_ACP and friends name the machine's pages; 0 when the code page is not one we know.
unsigned ResolveCodePage(UINT codepage) {
    // CP_THREAD_ACP gives the machine's ANSI page whatever locale the thread has set. Callers test
    // for 0 before they use the result.
    switch (codepage) {
        case CP_ACP:
        case CP_THREAD_ACP:
            return winsim::AnsiCodePage();
        case CP_OEMCP:
            return winsim::OemCodePage();
        default:
            return winsim::IsSupportedCodePage(codepage) ? codepage : 0;
    }
}

template <class Char>
int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

// Copies a result to the caller's buffer the way both conversion calls do: a size query when
// the buffer size is 0, ERROR_INSUFFICIENT_BUFFER when it does not fit.
template <class Char>
int Deliver(const std::basic_string<Char>& out, Char* buffer, int size) {
    // The count goes back as an int, so a longer result could not be reported.
    if (out.size() > 0x7FFFFFFF) return Fail<Char>(ERROR_INVALID_PARAMETER);
    int needed = static_cast<int>(out.size());
    // The size query must come before the fit test, which would otherwise fail with size 0. The
    // buffer may be null here.
    if (size == 0) return needed;
    if (needed > size) return Fail<Char>(ERROR_INSUFFICIENT_BUFFER);
    // No terminator is added: "abc" with length 3 yields 3 units, and with length -1 it yields 4
    // because the source's terminator was converted too.
    std::memcpy(buffer, out.data(), out.size() * sizeof(Char));
    return needed;
}

}  // namespace

extern "C" {

UINT WINAPI GetACP(void) {
    return winsim::AnsiCodePage();
}
UINT WINAPI GetOEMCP(void) {
    return winsim::OemCodePage();
}

BOOL WINAPI IsValidCodePage(UINT codepage) {
    // CP_ACP and CP_OEMCP are aliases that stand for a page, not page numbers, so they are refused
    // here although the conversion calls accept them.
    return codepage != CP_ACP && codepage != CP_OEMCP && winsim::IsSupportedCodePage(codepage);
}

BOOL WINAPI GetCPInfo(UINT codepage, LPCPINFO info) {
    unsigned cp = ResolveCodePage(codepage);
    if (!cp || !info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(info, 0, sizeof *info);
    info->DefaultChar[0] = '?';
    if (cp == 932) {
        info->MaxCharSize = 2;
        // Inclusive pairs: lead bytes run from 0x81 to 0x9F and from 0xE0 to 0xFC. The zeros left
        // by the memset above end the list.
        const BYTE ranges[] = {0x81, 0x9F, 0xE0, 0xFC};
        std::memcpy(info->LeadByte, ranges, sizeof ranges);
    } else {
        info->MaxCharSize = cp == CP_UTF8 ? 4 : 1;
    }
    return TRUE;
}

int WINAPI MultiByteToWideChar(UINT codepage, DWORD flags, LPCSTR src, int src_len, LPWSTR dst,
                               int dst_len) {
    unsigned cp = ResolveCodePage(codepage);
    // An empty source is an error, not an empty result, and so is converting in place. A null
    // destination passes only with dst_len 0, the size query.
    if (!cp || !src || src_len == 0 || src_len < -1 || dst_len < 0 || (dst_len > 0 && !dst) ||
        static_cast<const void*>(src) == static_cast<const void*>(dst))
        return Fail<WCHAR>(ERROR_INVALID_PARAMETER);
    // UTF-8 takes no flag but MB_ERR_INVALID_CHARS.
    if (flags &
        ~(cp == CP_UTF8 ? MB_ERR_INVALID_CHARS
                        : MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS))
        return Fail<WCHAR>(ERROR_INVALID_FLAGS);
    // -1: the text with its terminator, which becomes a terminator of the output.
    std::size_t n = src_len == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(src_len);
    std::u16string out;
    if (!winsim::DecodeText(std::string_view(src, n), cp, (flags & MB_ERR_INVALID_CHARS) != 0,
                            &out))
        return Fail<WCHAR>(ERROR_NO_UNICODE_TRANSLATION);
    // The whole text is converted before the buffer size is looked at, so a size query and the
    // real call count the same way.
    return Deliver(out, dst, dst_len);
}

int WINAPI WideCharToMultiByte(UINT codepage, DWORD flags, LPCWSTR src, int src_len, LPSTR dst,
                               int dst_len, LPCSTR default_char, LPBOOL used_default) {
    unsigned cp = ResolveCodePage(codepage);
    if (!cp || !src || src_len == 0 || src_len < -1 || dst_len < 0 || (dst_len > 0 && !dst) ||
        static_cast<const void*>(src) == static_cast<const void*>(dst))
        return Fail<char>(ERROR_INVALID_PARAMETER);
    // UTF-8 has no default character: Windows refuses both parameters for it.
    if (cp == CP_UTF8 && (default_char || used_default)) return Fail<char>(ERROR_INVALID_PARAMETER);
    // The allowed flags depend on the resolved page, so CP_ACP is judged by the page it stands
    // for.
    if (cp == CP_UTF8 ? (flags & ~WC_ERR_INVALID_CHARS) != 0
                      : (flags & ~(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                   WC_NO_BEST_FIT_CHARS)) != 0)
        return Fail<char>(ERROR_INVALID_FLAGS);
    std::size_t n = 0;
    // The units are counted by hand because WCHAR is 16 bits wide here, while the host's wcslen
    // expects its own wider wchar_t. The extra step takes in the terminator.
    if (src_len == -1) {
        while (src[n]) ++n;
        ++n;
    } else {
        n = static_cast<std::size_t>(src_len);
    }
    std::string def;
    if (default_char) {
        // The default is one character of the target code page.
        def = default_char[0];
        // The second byte is taken only after a lead byte and only if it is not the terminator, so
        // a lone lead byte stays one byte long.
        if (winsim::IsLeadByteOf(cp, static_cast<unsigned char>(def[0])) && default_char[1])
            def += default_char[1];
    }
    std::string out;
    bool used = false;
    // Best-fit mapping is on unless the caller turns it off, hence the inverted flag. Strict
    // checking of the input is asked for with UTF-8 alone.
    if (!winsim::EncodeText(std::u16string_view(src, n), cp, def,
                            (flags & WC_NO_BEST_FIT_CHARS) == 0,
                            cp == CP_UTF8 && (flags & WC_ERR_INVALID_CHARS), &out, &used))
        return Fail<char>(ERROR_NO_UNICODE_TRANSLATION);
    int r = Deliver(out, dst, dst_len);
    // The flag is also answered on a size query, where r may be the needed size. When the buffer
    // is too small, r is 0 with a nonzero dst_len and the caller's variable keeps its old value.
    if (used_default && (r || dst_len == 0)) *used_default = used ? TRUE : FALSE;
    return r;
}

BOOL WINAPI IsDBCSLeadByte(BYTE c) {
    return winsim::IsLeadByteOf(winsim::AnsiCodePage(), c) ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codepage, BYTE c) {
    // The aliases such as CP_OEMCP are accepted here. An unknown page returns FALSE with an error
    // set, which tells it apart from a byte that is no lead byte.
    unsigned cp = ResolveCodePage(codepage);
    if (!cp) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return winsim::IsLeadByteOf(cp, c) ? TRUE : FALSE;
}

}  // extern "C"

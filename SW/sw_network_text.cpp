// The network settings text of requests 31 and 32: the parser of the printer's text, the
// builder of the text written back, the host address check and the scrambling of the root
// password. The text comes from the printer: it is read only as far as its zero, and only
// whole lines count.
#include <cstdio>
#include <cstring>

#include "sw.h"

// ---- the settings text ----------------------------------------------------------------------

static BOOL IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A part of a line without its leading and trailing blanks, tabs and carriage returns.
typedef struct TextPart {
    const char* start;
    size_t length;
} TextPart;

static TextPart Trimmed(const char* start, const char* end) {
    while (start < end && IsBlank(*start)) ++start;
    while (end > start && IsBlank(end[-1])) --end;
    return {start, static_cast<size_t>(end - start)};
}

static BOOL PartIs(TextPart part, LPCSTR word) {
    size_t length = std::strlen(word);
    if (part.length != length) return FALSE;
    for (size_t i = 0; i < length; ++i) {
        char a = part.start[i], b = word[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return FALSE;
    }
    return TRUE;
}

// Four decimal numbers of 0 to 255 joined by dots; anything else is no address.
static BOOL ParseDottedAddress(TextPart part, BYTE out[4]) {
    const char* p = part.start;
    const char* end = part.start + part.length;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return FALSE;
            ++p;
        }
        unsigned value = 0;
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || value > 255) return FALSE;
        out[i] = static_cast<BYTE>(value);
    }
    return p == end;
}

// The six keys of the text; a bit each.
typedef struct NetworkKeyRow {
    LPCSTR key;
    DWORD bit;
} NetworkKeyRow;

static const NetworkKeyRow kNetworkKeys[] = {
    {kNetworkKeyIpAddress, 0x01}, {kNetworkKeySubnetMask, 0x02}, {kNetworkKeyGateway, 0x04},
    {kNetworkKeyDhcp, 0x08},      {kNetworkKeyRarp, 0x10},       {kNetworkKeyBootp, 0x20},
};
inline constexpr DWORD kAllNetworkKeys = 0x3F;

// Takes one line's value into the settings and marks its key as seen; the last value of an
// address that does not read leaves the key unseen.
static void TakeNetworkLine(TextPart key, TextPart value, NetworkSettings* settings, DWORD* seen) {
    BYTE* addresses[] = {settings->ipAddress, settings->subnetMask, settings->gateway};
    DWORD* flags[] = {&settings->dhcp, &settings->rarp, &settings->bootp};
    for (size_t i = 0; i < sizeof kNetworkKeys / sizeof kNetworkKeys[0]; ++i) {
        if (!PartIs(key, kNetworkKeys[i].key)) continue;
        BOOL read = TRUE;
        if (i < 3)
            read = ParseDottedAddress(value, addresses[i]);
        else
            *flags[i - 3] = PartIs(value, "ON") ? 1 : 0;
        *seen = read ? *seen | kNetworkKeys[i].bit : *seen & ~kNetworkKeys[i].bit;
        return;
    }
}

BOOL ParseNetworkSettings(LPCSTR text, NetworkSettings* settings) {
    if (!text || !settings) return FALSE;
    DWORD seen = 0;
    const char* line = text;
    // Only lines that end in a line feed count; a key seen twice keeps its last value.
    while (const char* end = std::strchr(line, '\n')) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', end - line));
        if (colon) TakeNetworkLine(Trimmed(line, colon), Trimmed(colon + 1, end), settings, &seen);
        line = end + 1;
    }
    return seen == kAllNetworkKeys;
}

static BOOL AppendLine(LPSTR out, size_t size, size_t* at, int written) {
    if (written < 0 || static_cast<size_t>(written) >= size - *at) return FALSE;
    *at += static_cast<size_t>(written);
    return TRUE;
}

BOOL BuildNetworkSettings(const NetworkSettings* settings, DWORD addressLines, LPSTR out,
                          size_t size) {
    if (!settings || !out || size == 0) return FALSE;
    out[0] = '\0';
    const struct {
        DWORD line;
        LPCSTR key;
        const BYTE* address;
    } addresses[] = {
        {SW_NET_LINE_IP_ADDRESS, kNetworkKeyIpAddress, settings->ipAddress},
        {SW_NET_LINE_SUBNET_MASK, kNetworkKeySubnetMask, settings->subnetMask},
        {SW_NET_LINE_GATEWAY, kNetworkKeyGateway, settings->gateway},
    };
    const struct {
        LPCSTR key;
        DWORD on;
    } flags[] = {{kNetworkKeyDhcp, settings->dhcp}, {kNetworkKeyRarp, settings->rarp},
                 {kNetworkKeyBootp, settings->bootp}};
    size_t at = 0;
    BOOL fits = TRUE;
    for (const auto& a : addresses)
        if (fits && (addressLines & a.line))
            fits = AppendLine(out, size, &at,
                              std::snprintf(out + at, size - at, "%s : %d.%d.%d.%d\n", a.key,
                                            a.address[0], a.address[1], a.address[2], a.address[3]));
    for (const auto& f : flags)
        if (fits)
            fits = AppendLine(out, size, &at,
                              std::snprintf(out + at, size - at, "%s : %s\n", f.key, f.on ? "ON" : "OFF"));
    int password = static_cast<int>(strnlen(settings->password, sizeof settings->password));
    if (fits)
        fits = AppendLine(out, size, &at,
                          std::snprintf(out + at, size - at, "%s : %.*s\n", kNetworkKeyRootPassword,
                                        password, settings->password));
    if (!fits) WipeBytes(out, size);
    return fits;
}

BOOL IsValidHostAddress(const BYTE address[4]) {
    if (!address) return FALSE;
    BYTE a = address[0], b = address[1], c = address[2], d = address[3];
    if (d == 0 || a == 0 || a == 127 || a >= 224) return FALSE;
    if (a <= 126) return !(b == 255 && c == 255 && d == 255);
    if (a <= 191) return !(c == 255 && d == 255);
    return d != 255;
}

// ---- the password ---------------------------------------------------------------------------

BOOL IsRootPasswordChar(BYTE c) {
    return c >= 32 && c <= 126;
}

BOOL IsRootPasswordText(LPCSTR text) {
    if (!text) return FALSE;
    for (const BYTE* p = reinterpret_cast<const BYTE*>(text); *p; ++p)
        if (!IsRootPasswordChar(*p)) return FALSE;
    return TRUE;
}

BOOL ScrambleRootPassword(LPCSTR typed, LPSTR out) {
    if (!typed || !out) return FALSE;
    size_t length = strnlen(typed, kRootPasswordMax + 1);
    if (length > kRootPasswordMax || !IsRootPasswordText(typed)) {
        out[0] = '\0';
        return FALSE;
    }
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(typed[i] ^ kRootPasswordMask);
    out[length] = '\0';
    return TRUE;
}

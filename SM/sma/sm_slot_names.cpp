// Mailslot names of the status messages: "\\" + target + "\mailslot\" + the cut, escaped
// server + "\ZOL<kind>\" + the cut, escaped share or printer name with the end mark "!z".
// Mailslot names allow few punctuation characters and no piece longer than eight bytes, so
// each part is escaped and cut; double-byte characters are kept whole.
#include "sm_logic.h"

#include <cstdio>
#include <cstring>

namespace {

struct SlotEscape {
    char from;
    char letter;  // written after "!"
};
const SlotEscape kSlotEscapes[] = {
    {'\\', 'a'}, {'/', 'b'}, {':', 'c'}, {',', 'd'}, {';', 'e'}, {'*', 'f'},
    {'?', 'g'},  {'"', 'h'}, {'<', 'i'}, {'>', 'j'}, {'|', 'k'}, {'=', 'l'},
    {'[', 'm'},  {']', 'n'}, {'+', 'o'}, {'.', 'p'}, {' ', 'q'}, {'!', '!'},
};

char EscapeLetterOf(char c) {
    for (const SlotEscape& e : kSlotEscapes)
        if (e.from == c) return e.letter;
    return 0;
}

const DWORD kSlotPieceMax = 8;
const char kSlotEndMark[] = "!z";

BOOL IsLeadAt(LPCSTR text, size_t at, UINT codePage) {
    return text[at + 1] != '\0' && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[at]));
}

// Bytes an escaped and cut part of a text of `length` bytes (end mark included) needs at
// most: every byte escaped, a "\" per piece of at least seven bytes, the zero.
size_t PartRoom(size_t length) {
    return 3 * length + 8;
}

}  // namespace

BOOL EscapeSlotNameChars(LPCSTR text, LPSTR output, UINT codePage) {
    size_t n = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (IsLeadAt(text, i, codePage)) {
            output[n++] = text[i++];
            output[n++] = text[i];
            continue;
        }
        char letter = EscapeLetterOf(text[i]);
        if (letter) {
            output[n++] = '!';
            output[n++] = letter;
        } else {
            output[n++] = text[i];
        }
    }
    output[n] = '\0';
    return TRUE;
}

BOOL CutSlotNamePart(LPCSTR escaped, LPSTR output, UINT codePage) {
    size_t length = std::strlen(escaped), at = 0, n = 0;
    while (length - at > kSlotPieceMax) {
        size_t passed = 0;
        while (passed < kSlotPieceMax) passed += IsLeadAt(escaped, at + passed, codePage) ? 2 : 1;
        // A double-byte character across the eighth byte goes to the next piece.
        size_t piece = passed > kSlotPieceMax ? kSlotPieceMax - 1 : kSlotPieceMax;
        std::memcpy(output + n, escaped + at, piece);
        n += piece;
        output[n++] = '\\';
        at += piece;
    }
    std::memcpy(output + n, escaped + at, length - at);
    n += length - at;
    output[n] = '\0';
    return TRUE;
}

LPSTR BuildStatusSlotNameCp(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind, UINT cp) {
    if (!target || !server || !name) return NULL;
    size_t markedLength = std::strlen(name) + sizeof kSlotEndMark;
    size_t longest = markedLength > std::strlen(server) ? markedLength : std::strlen(server);
    LPSTR marked = static_cast<LPSTR>(SmAlloc(markedLength));
    LPSTR escaped = static_cast<LPSTR>(SmAlloc(PartRoom(longest)));
    LPSTR serverPart = static_cast<LPSTR>(SmAlloc(PartRoom(std::strlen(server))));
    LPSTR namePart = static_cast<LPSTR>(SmAlloc(PartRoom(markedLength)));
    LPSTR result = NULL;
    if (marked && escaped && serverPart && namePart) {
        std::snprintf(marked, markedLength, "%s%s", name, kSlotEndMark);
        EscapeSlotNameChars(server, escaped, cp);
        CutSlotNamePart(escaped, serverPart, cp);
        EscapeSlotNameChars(marked, escaped, cp);
        CutSlotNamePart(escaped, namePart, cp);
        size_t size = std::strlen(target) + std::strlen(serverPart) + std::strlen(namePart) + 40;
        result = static_cast<LPSTR>(SmAlloc(size));
        if (result)
            std::snprintf(result, size, "\\\\%s\\mailslot\\%s\\ZOL%u\\%s", target, serverPart,
                          static_cast<unsigned>(kind), namePart);
    }
    SmFree(marked);
    SmFree(escaped);
    SmFree(serverPart);
    SmFree(namePart);
    return result;
}

LPSTR BuildStatusSlotName(LPCSTR target, LPCSTR server, LPCSTR name, DWORD kind) {
    return BuildStatusSlotNameCp(target, server, name, kind, GetACP());
}

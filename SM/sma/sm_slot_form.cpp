// The slot form of a PrinterStatusRecord: a copy of the same size in which every string is
// rewritten in place as UTF-16, so a computer with another code page can read it, and the
// way back on the receiving side. Each string is read from the original and written into the
// copy, and never past the room the record gives it (twice its ANSI length plus two bytes):
// a record without that room is not converted.
#include "sm_logic.h"

#include <cstring>

#include "status_record_reader.h"

namespace {

BOOL AnsiToSlotString(const BYTE* source, size_t at, size_t size, UINT codePage, BYTE* copy) {
    LPCSTR text = reinterpret_cast<LPCSTR>(source + at);
    size_t length = strnlen(text, size - at);
    size_t room = 2 * (length + 1);
    if (room > size - at) return FALSE;
    std::memset(copy + at, 0, room);
    if (length == 0) return TRUE;
    WCHAR* wide = static_cast<WCHAR*>(SmAlloc(room));
    if (!wide) return FALSE;
    int units = MultiByteToWideChar(codePage, 0, text, static_cast<int>(length), wide,
                                    static_cast<int>(length));
    if (units > 0) std::memcpy(copy + at, wide, static_cast<size_t>(units) * sizeof(WCHAR));
    SmFree(wide);
    return TRUE;
}

// Units before the terminating zero unit, or -1 when the record ends first.
long SlotStringUnits(const BYTE* source, size_t at, size_t size) {
    for (size_t i = at; i + 1 < size; i += 2)
        if (source[i] == 0 && source[i + 1] == 0) return static_cast<long>((i - at) / 2);
    return -1;
}

BOOL SlotStringToAnsi(const BYTE* source, size_t at, size_t size, UINT codePage, BYTE* copy) {
    long units = SlotStringUnits(source, at, size);
    if (units < 0) return FALSE;
    size_t room = 2 * (static_cast<size_t>(units) + 1);
    std::memset(copy + at, 0, room);
    if (units == 0) return TRUE;
    WCHAR* wide = static_cast<WCHAR*>(SmAlloc(room));
    if (!wide) return FALSE;
    std::memcpy(wide, source + at, static_cast<size_t>(units) * sizeof(WCHAR));
    // Text that does not fit the string's room stays empty rather than reach the next field.
    int bytes = WideCharToMultiByte(codePage, 0, wide, static_cast<int>(units),
                                    reinterpret_cast<LPSTR>(copy + at), static_cast<int>(room - 1),
                                    NULL, NULL);
    if (bytes <= 0) std::memset(copy + at, 0, room);
    SmFree(wide);
    return TRUE;
}

typedef BOOL (*StringConverter)(const BYTE*, size_t, size_t, UINT, BYTE*);

BYTE* ConvertStatusStrings(const void* record, DWORD cb, UINT codePage, DWORD* cbOut,
                           StringConverter convert) {
    if (cbOut) *cbOut = 0;
    auto view = PrinterStatusRecordView::Check(record, cb);
    if (!view) return NULL;
    DWORD size = view->Size();
    const BYTE* source = static_cast<const BYTE*>(record);
    BYTE* copy = static_cast<BYTE*>(SmAlloc(size));
    if (!copy) return NULL;
    std::memcpy(copy, source, size);
    for (size_t at : view->StringPositions()) {
        if (!convert(source, at, size, codePage, copy)) {
            SmFree(copy);
            return NULL;
        }
    }
    if (cbOut) *cbOut = size;
    return copy;
}

}  // namespace

BYTE* StatusToSlotForm(const void* record, DWORD cb, UINT codePage, DWORD* cbOut) {
    return ConvertStatusStrings(record, cb, codePage, cbOut, AnsiToSlotString);
}

BYTE* StatusFromSlotForm(const void* record, DWORD cb, UINT codePage, DWORD* cbOut) {
    return ConvertStatusStrings(record, cb, codePage, cbOut, SlotStringToAnsi);
}

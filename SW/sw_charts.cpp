// The chart pack and chart printing: a member of "ZQR4WTC.BIN" is found by name and its bytes go
// unchanged to the printer as one raw spooler job. The pack comes from outside the program, so
// every offset and size it holds is checked against the file's size before it is followed.
#include <cstring>

#include "sw.h"

namespace {

// Member paths and the strings that name their jobs. 6408 is not in the string table, so the
// calibration chart cannot be printed.
struct ChartMember {
    const char* path;
    UINT documentString;
};
const ChartMember kChartMembers[] = {
    {"\\ZQR4WCL.BIN", 6408},  {"\\ZQR4WSC1.BIN", 6405}, {"\\ZQR4WSC2.BIN", 6403},
    {"\\ZQR4WSC3.BIN", 6409}, {"\\ZQR4WSC4.BIN", 6410}, {"\\ZQR4WSC5.BIN", 6411},
    {"\\ZQR4WSC6.BIN", 6412}, {"\\ZQR4WSC7.BIN", 6413}, {"\\ZQR4WSC8.BIN", 6414},
    {"\\ZQR4WSC9.BIN", 6421}, {"\\ZQR4WCH1.BIN", 6419}, {"\\ZQR4WCH2.BIN", 6420},
    {"\\ZQR4WEP.BIN", 6418},
};

// The longest member name looked up, in UTF-16 code units with its zero.
constexpr int kChartNameMax = 64;
// The document name: at most 129 characters.
constexpr int kChartDocumentMax = 130;

DWORD U32At(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
           static_cast<DWORD>(p[2]) << 16 | static_cast<DWORD>(p[3]) << 24;
}

// Reads exactly size bytes at offset; a short read fails.
BOOL ReadAt(HANDLE file, DWORD offset, void* out, DWORD size) {
    if (SetFilePointer(file, static_cast<LONG>(offset), NULL, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR)
        return FALSE;
    DWORD read = 0;
    return ReadFile(file, out, size, &read, NULL) && read == size;
}

// True when offset + size lies within a file of fileSize bytes.
BOOL WithinFile(DWORD fileSize, DWORD offset, ULONGLONG size) {
    return offset <= fileSize && size <= static_cast<ULONGLONG>(fileSize - offset);
}

WCHAR FoldAscii(WCHAR c) {
    return c >= L'A' && c <= L'Z' ? static_cast<WCHAR>(c - L'A' + L'a') : c;
}

}  // namespace

ChartMemberReader* OpenChartMember(LPCSTR packPath, LPCSTR memberName) {
    if (!packPath || !memberName) return NULL;
    ChartMemberReader* reader =
        static_cast<ChartMemberReader*>(StatusAlloc(sizeof(ChartMemberReader)));
    if (!reader) return NULL;
    reader->file = CreateFileA(packPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, NULL);
    if (reader->file == INVALID_HANDLE_VALUE) {
        StatusFree(reader);
        return NULL;
    }
    BOOL found = FALSE;
    WCHAR wanted[kChartNameMax];
    int wantedLength = MultiByteToWideChar(CP_ACP, 0, memberName, -1, wanted, kChartNameMax) - 1;
    DWORD fileSize = GetFileSize(reader->file, NULL);
    BYTE footer[kChartFooterSize];
    if (wantedLength > 0 && fileSize != INVALID_FILE_SIZE && fileSize >= kChartFooterSize &&
        ReadAt(reader->file, fileSize - kChartFooterSize, footer, kChartFooterSize) &&
        std::memcmp(footer, "ROOT", 4) == 0) {
        DWORD directory = U32At(footer + 4);
        LONG count = static_cast<LONG>(U32At(footer + 8));
        // The directory lies before the footer.
        DWORD limit = fileSize - kChartFooterSize;
        if (count > 0 && WithinFile(limit, directory, static_cast<ULONGLONG>(count) * kChartEntrySize)) {
            for (LONG index = 0; index < count && !found; ++index) {
                BYTE entry[kChartEntrySize];
                if (!ReadAt(reader->file, directory + kChartEntrySize * static_cast<DWORD>(index),
                            entry, kChartEntrySize) ||
                    std::memcmp(entry, "DIR ", 4) != 0)
                    break;
                DWORD nameLength = U32At(entry + 4);
                if (nameLength != static_cast<DWORD>(wantedLength) + 1) continue;
                DWORD nameOffset = U32At(entry + 8);
                DWORD dataOffset = U32At(entry + 12), dataSize = U32At(entry + 16);
                if (!WithinFile(fileSize, nameOffset, static_cast<ULONGLONG>(nameLength) * 2)) break;
                BYTE name[kChartNameMax * 2];
                if (!ReadAt(reader->file, nameOffset, name, nameLength * 2)) break;
                BOOL same = name[2 * wantedLength] == 0 && name[2 * wantedLength + 1] == 0;
                for (int i = 0; same && i < wantedLength; ++i) {
                    WCHAR c = static_cast<WCHAR>(name[2 * i] | name[2 * i + 1] << 8);
                    same = FoldAscii(c) == FoldAscii(wanted[i]);
                }
                if (!same) continue;
                // The matching member's data must lie in the file, and its size must be one
                // that a position can reach.
                if (!WithinFile(fileSize, dataOffset, dataSize) || dataSize > 0x7FFFFFFF) break;
                reader->dataOffset = dataOffset;
                reader->dataSize = dataSize;
                reader->position = 0;
                reader->extra = U32At(entry + 20);
                found = TRUE;
            }
        }
    }
    if (!found) {
        CloseHandle(reader->file);
        StatusFree(reader);
        return NULL;
    }
    return reader;
}

LONG SeekChartMember(ChartMemberReader* reader, LONG offset, DWORD origin) {
    if (!reader) return -1;
    LONGLONG base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = reader->position; break;
        case 2: base = reader->dataSize; break;
        default: return -1;
    }
    LONGLONG position = base + offset;
    if (position < 0 || position > static_cast<LONGLONG>(reader->dataSize)) return -1;
    reader->position = static_cast<DWORD>(position);
    return static_cast<LONG>(position);
}

int CloseChartMember(ChartMemberReader* reader) {
    if (!reader) return -1;
    CloseHandle(reader->file);
    StatusFree(reader);
    return 0;
}

UINT ChartDocumentString(LPCSTR memberPath) {
    if (!memberPath) return 0;
    for (const ChartMember& member : kChartMembers)
        if (std::strcmp(member.path, memberPath) == 0) return member.documentString;
    return 0;
}

BOOL PrintChartMemberFrom(LPCSTR printerName, LPCSTR packPath, LPCSTR memberPath) {
    HANDLE printer = NULL;
    if (!OpenPrinterA(const_cast<LPSTR>(printerName), &printer, NULL)) return FALSE;
    BOOL result = FALSE;
    ChartMemberReader* reader = NULL;
    BYTE* data = NULL;
    char document[kChartDocumentMax] = "";
    UINT documentString = ChartDocumentString(memberPath);
    if (documentString &&
        LoadStringA(g_sw.hInstance, documentString, document, kChartDocumentMax) > 0)
        reader = OpenChartMember(packPath, memberPath + 1);
    LONG size = reader ? SeekChartMember(reader, 0, 2) : -1;
    // The size was bounded by the pack's size when the member opened; the file may have been
    // cut since, so it is bounded again before the buffer is made.
    DWORD fileSize = reader ? GetFileSize(reader->file, NULL) : 0;
    if (size >= 0 && fileSize != INVALID_FILE_SIZE && WithinFile(fileSize, reader->dataOffset, static_cast<DWORD>(size)))
        data = static_cast<BYTE*>(StatusAlloc(size ? static_cast<SIZE_T>(size) : 1));
    if (data && ReadAt(reader->file, reader->dataOffset, data, static_cast<DWORD>(size))) {
        DOC_INFO_1A info = {document, NULL, NULL};
        if (StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info))) {
            DWORD written = 0;
            result = WritePrinter(printer, data, static_cast<DWORD>(size), &written) &&
                     written == static_cast<DWORD>(size);
            // A job cut short, or one the spooler would not close, is taken back whole.
            if (result) result = EndDocPrinter(printer);
            if (!result) AbortPrinter(printer);
        }
    }
    if (reader) CloseChartMember(reader);
    if (data) StatusFree(data);
    ClosePrinter(printer);
    return result;
}

BOOL PrintChartMember(LPCSTR memberPath) {
    char pack[MAX_PATH + 16] = "";
    UINT n = GetSystemDirectoryA(pack, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    std::strcat(pack, kChartPackFile);
    return PrintChartMemberFrom(g_sw.printerName, pack, memberPath);
}

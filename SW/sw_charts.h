// The chart pack "ZQR4WTC.BIN": ready-made printer jobs in one container file, found by member
// name and sent unchanged to the printer as raw spooler jobs (sw_charts.cpp).
//
// Layout, little-endian, offsets from the start of the file: the members' data and their
// UTF-16 names anywhere; a directory of consecutive 24-byte entries ("DIR ", name length in
// code units with the zero, name offset, data offset, data size, extra value); the last 12
// bytes a footer ("ROOT", directory offset, entry count).
#pragma once

#include <windows.h>

inline constexpr const char* kChartPackFile = "\\ZQR4WTC.BIN";
inline constexpr DWORD kChartFooterSize = 12;
inline constexpr DWORD kChartEntrySize = 24;

typedef struct ChartMemberReader {
    HANDLE file;
    DWORD dataOffset;
    DWORD dataSize;
    DWORD position;
    DWORD extra;
} ChartMemberReader;

// The member of the pack whose name (ANSI, compared with "A"-"Z" folded) matches, or NULL for
// a missing or damaged pack, a member whose name or data lies outside the file, or no match.
ChartMemberReader* OpenChartMember(LPCSTR packPath, LPCSTR memberName);
// origin 0 start, 1 current, 2 end; the new position, or -1 for an unknown origin or a position
// outside 0 to the data size (the position then stays).
LONG SeekChartMember(ChartMemberReader* reader, LONG offset, DWORD origin);
// 0, or -1 without a reader.
int CloseChartMember(ChartMemberReader* reader);
// The document name string of a member path ("\ZQR4WSC1.BIN"), 0 for a path not in the table.
UINT ChartDocumentString(LPCSTR memberPath);
// Sends a member of the pack in the system directory to the status window's printer as one raw
// job named by its document string; TRUE when every byte was written.
BOOL PrintChartMember(LPCSTR memberPath);
// The same for a given printer and pack.
BOOL PrintChartMemberFrom(LPCSTR printerName, LPCSTR packPath, LPCSTR memberPath);

// Plain-text descriptions of what the status manager hands a status window: a
// PrinterStatusRecord (WM_COPYDATA code 1), a ShortStatus (code 2) or a new printer name
// (code 3). One line each, in words, saying only what the record says.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace statuswatch {

// The display code's meaning ("Ready", "Paper jam"); "status N" for a code without a text.
std::string DisplayCodeText(DWORD code);

// A status record of unknown origin: checked first, described only when it holds together.
std::string DescribeStatusRecord(const void* data, size_t size);

// A short status of unknown origin.
std::string DescribeShortStatus(const void* data, size_t size);

// Whatever arrived with WM_COPYDATA: code 1, 2 or 3 as above, anything else by its code and
// size.
std::string DescribeCopyData(ULONG_PTR code, const void* data, size_t size);

}  // namespace statuswatch

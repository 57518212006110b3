// The device mode of the "Kavro QLM4820" driver: the public DEVMODEA fields the family uses
// and a private part of kDriverExtra bytes behind them.
#pragma once

#include <cstdint>
#include <vector>

#include "windows.h"

namespace zqr4w::driver {

inline constexpr const char* kDriverName = "Kavro QLM4820";
inline constexpr const char* kMonitorName = "ZQR4W Monitor";
inline constexpr WORD kDriverExtra = 16;
#ifndef DM_MEDIATYPE
inline constexpr DWORD DM_MEDIATYPE = 0x02000000;  // dmMediaType is set
#endif
inline constexpr uint32_t kPrivateSignature = 0x57345251;  // "QR4W"

struct PrivateDevMode {
    uint32_t signature = kPrivateSignature;
    uint32_t version = 1;
    uint32_t toner_save = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(PrivateDevMode) == kDriverExtra);

inline constexpr size_t kDevModeSize = sizeof(DEVMODEA) + kDriverExtra;

// The model variant is the letter just before the data file's extension ("ZQR4WDTJ.DAT": J);
// the "U" variant prints on Letter, the others on A4.
char VariantLetter(const char* data_file);

// The defaults of a variant, kDevModeSize bytes.
std::vector<uint8_t> DefaultDevMode(char variant);

// Whether `dm` is a whole device mode of this driver (size and private part checked).
bool IsOwnDevMode(const DEVMODEA* dm);

// Copies the fields `in` marks in dmFields onto `out` (both of this driver).
void MergeDevMode(DEVMODEA* out, const DEVMODEA* in);

}  // namespace zqr4w::driver

namespace zqr4w::driver {

// The device as the driver describes it for one device mode: 600 dpi, the sheet of the
// paper size (turned for landscape) and the printable area inside the fixed margins; lengths
// in dots.
inline constexpr int kResolution = 600;
inline constexpr int kMarginDots = 100;  // 1/6 inch on every side

struct DeviceGeometry {
    int dpi = kResolution;
    int physical_width = 0;
    int physical_height = 0;
    int offset_x = kMarginDots;
    int offset_y = kMarginDots;
    int printable_width = 0;
    int printable_height = 0;
    short paper_size = DMPAPER_A4;
    short orientation = DMORIENT_PORTRAIT;
    bool color = true;
};

// The geometry of `dm` (a whole device mode of this driver, or one whose public fields are
// set); a paper size the printer does not take prints as A4.
DeviceGeometry GeometryOf(const DEVMODEA& dm);

}  // namespace zqr4w::driver

// The reader of icon and cursor images (RT_ICON / RT_CURSOR data): any bytes give an icon
// whose parts can be asked for, or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <windows.h>

#include "winsim/internal/gdi.h"

namespace gdi = winsim::gdi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks icon or cursor; the rest is the image.
    if (size == 0) return 0;
    bool is_icon = (data[0] & 1) == 0;
    HICON icon = gdi::CreateIconFromResourceBits(std::span<const std::uint8_t>(data + 1, size - 1), is_icon,
                                                 POINT{data[0] >> 4, data[0] & 0x0F});
    if (!icon) return 0;
    ICONINFO parts{};
    if (!GetIconInfo(icon, &parts)) std::abort();
    if (parts.hbmMask && !gdi::BitmapPixels(parts.hbmMask)) std::abort();
    if (parts.hbmColor && !gdi::BitmapPixels(parts.hbmColor)) std::abort();
    if (parts.hbmMask) DeleteObject(parts.hbmMask);
    if (parts.hbmColor) DeleteObject(parts.hbmColor);
    DestroyIcon(icon);
    return 0;
}

// The reader of packed DIBs (RT_BITMAP data): any bytes give a bitmap whose pixels can be read
// back, or a clean refusal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <windows.h>

#include "winsim/internal/gdi.h"

namespace gdi = winsim::gdi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HBITMAP bitmap = gdi::CreateBitmapFromPackedDib(std::span<const std::uint8_t>(data, size));
    if (!bitmap) return 0;
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) != sizeof info) std::abort();
    auto pixels = gdi::BitmapPixels(bitmap);
    if (!pixels || pixels->Width() != info.bmWidth || pixels->Height() != info.bmHeight) std::abort();
    DeleteObject(bitmap);
    return 0;
}

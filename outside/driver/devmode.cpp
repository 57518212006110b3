#include "devmode.h"

#include <cctype>
#include <cstring>
#include <utility>

namespace zqr4w::driver {

char VariantLetter(const char* data_file) {
    if (!data_file) return 0;
    size_t n = std::strlen(data_file);
    if (n < 5) return 0;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(data_file[n - 5])));
}

std::vector<uint8_t> DefaultDevMode(char variant) {
    std::vector<uint8_t> bytes(kDevModeSize);
    auto* dm = reinterpret_cast<DEVMODEA*>(bytes.data());
    std::strncpy(reinterpret_cast<char*>(dm->dmDeviceName), kDriverName, CCHDEVICENAME - 1);
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmDriverVersion = 0x0100;
    dm->dmSize = sizeof(DEVMODEA);
    dm->dmDriverExtra = kDriverExtra;
    dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                   DM_COLOR | DM_DUPLEX | DM_YRESOLUTION | DM_COLLATE | DM_MEDIATYPE;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    dm->dmPaperSize = variant == 'U' ? DMPAPER_LETTER : DMPAPER_A4;
    dm->dmScale = 100;
    dm->dmCopies = 1;
    dm->dmDefaultSource = 7;  // automatic selection
    dm->dmPrintQuality = 600;
    dm->dmColor = DMCOLOR_COLOR;
    dm->dmDuplex = 1;  // simplex
    dm->dmYResolution = 600;
    dm->dmCollate = 0;
    dm->dmMediaType = 1;
    PrivateDevMode extra;
    std::memcpy(bytes.data() + sizeof(DEVMODEA), &extra, sizeof extra);
    return bytes;
}

bool IsOwnDevMode(const DEVMODEA* dm) {
    if (!dm || dm->dmSize != sizeof(DEVMODEA) || dm->dmDriverExtra != kDriverExtra) return false;
    PrivateDevMode extra;
    std::memcpy(&extra, reinterpret_cast<const uint8_t*>(dm) + sizeof(DEVMODEA), sizeof extra);
    return extra.signature == kPrivateSignature;
}

void MergeDevMode(DEVMODEA* out, const DEVMODEA* in) {
    struct Field {
        DWORD bit;
        short DEVMODEA::*member;
    };
    static const Field fields[] = {
        {DM_ORIENTATION, &DEVMODEA::dmOrientation},
        {DM_PAPERSIZE, &DEVMODEA::dmPaperSize},
        {DM_COPIES, &DEVMODEA::dmCopies},
        {DM_DEFAULTSOURCE, &DEVMODEA::dmDefaultSource},
        {DM_PRINTQUALITY, &DEVMODEA::dmPrintQuality},
        {DM_COLOR, &DEVMODEA::dmColor},
        {DM_DUPLEX, &DEVMODEA::dmDuplex},
        {DM_YRESOLUTION, &DEVMODEA::dmYResolution},
        {DM_COLLATE, &DEVMODEA::dmCollate},
    };
    for (auto& f : fields)
        if (in->dmFields & f.bit) out->*(f.member) = in->*(f.member);
    if (in->dmFields & DM_MEDIATYPE) out->dmMediaType = in->dmMediaType;
    if (IsOwnDevMode(in))
        std::memcpy(reinterpret_cast<uint8_t*>(out) + sizeof(DEVMODEA),
                    reinterpret_cast<const uint8_t*>(in) + sizeof(DEVMODEA), kDriverExtra);
}

}  // namespace zqr4w::driver

namespace zqr4w::driver {
namespace {

struct Paper {
    short code;
    int width, height;  // dots at 600 dpi, portrait
};
constexpr Paper kPapers[] = {
    {DMPAPER_A4, 4960, 7016},     {DMPAPER_A3, 7016, 9920},    {DMPAPER_A5, 3496, 4960},
    {DMPAPER_B4, 6072, 8600},     {DMPAPER_B5, 4300, 6072},    {DMPAPER_LETTER, 5100, 6600},
    {DMPAPER_LEGAL, 5100, 8400},
};

}  // namespace

DeviceGeometry GeometryOf(const DEVMODEA& dm) {
    DeviceGeometry g;
    const Paper* paper = &kPapers[0];
    if (dm.dmFields & DM_PAPERSIZE)
        for (const Paper& p : kPapers)
            if (p.code == dm.dmPaperSize) paper = &p;
    g.paper_size = paper->code;
    g.physical_width = paper->width;
    g.physical_height = paper->height;
    if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE) {
        g.orientation = DMORIENT_LANDSCAPE;
        std::swap(g.physical_width, g.physical_height);
    }
    g.color = !((dm.dmFields & DM_COLOR) && dm.dmColor == DMCOLOR_MONOCHROME);
    g.printable_width = g.physical_width - 2 * g.offset_x;
    g.printable_height = g.physical_height - 2 * g.offset_y;
    return g;
}

}  // namespace zqr4w::driver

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
// Every size the printer takes; the first is the one a size it does not take prints on. The
// last three are private codes of the family, with dimensions of this stand-in's choosing.
constexpr Paper kPapers[] = {
    {DMPAPER_A4, 4960, 7016},      // A4
    {DMPAPER_LETTER, 5100, 6600},  // Letter
    {3, 6600, 10200},              // Tabloid
    {4, 10200, 6600},              // Ledger
    {DMPAPER_LEGAL, 5100, 8400},   // Legal
    {6, 3300, 5100},               // Statement
    {7, 4350, 6300},               // Executive
    {DMPAPER_A3, 7016, 9920},      // A3
    {DMPAPER_A5, 3496, 4960},      // A5
    {DMPAPER_B4, 6072, 8600},      // B4 (JIS)
    {DMPAPER_B5, 4300, 6072},      // B5 (JIS)
    {17, 6600, 10200},             // 11 x 17 in
    {20, 2475, 5700},              // Envelope #10
    {27, 2598, 5197},              // Envelope DL
    {28, 3827, 5409},              // Envelope C5
    {34, 4157, 5906},              // Envelope B5
    {37, 2325, 4500},              // Envelope Monarch
    {43, 2362, 3496},              // Japanese postcard
    {71, 5669, 7843},              // Japanese envelope Kaku 2
    {82, 3496, 4724},              // double Japanese postcard, rotated
    {91, 2480, 5551},              // Japanese envelope You 4
    {262, 4724, 6992},             // private: four-up postcard, 200 x 296 mm
    {4300, 2693, 3827},            // private: Japanese envelope You 2, 114 x 162 mm
    {4318, 4961, 7795},            // private: folio, 210 x 330 mm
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

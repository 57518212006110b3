// The driver's device geometry by device mode, PackBits, and a page's raster packets.
#include <gtest/gtest.h>

#include <cstring>

#include "devmode.h"
#include "raster.h"

using namespace zqr4w::driver;

namespace {

// Each case sets a few device mode fields and gives the sheet expected in dots. Landscape swaps
// the sides: A3 comes out 9920 wide and 7016 high.
TEST(DriverGeometry, PaperAndOrientationOfTheDevmode) {
    struct Case {
        DWORD fields;
        short paper, orientation, color;
        int width, height;
        bool four_planes;
    } cases[] = {
        {0, 0, 0, 0, 4960, 7016, true},  // nothing set: A4 portrait colour
        {DM_PAPERSIZE, DMPAPER_LETTER, 0, 0, 5100, 6600, true},
        {DM_PAPERSIZE | DM_ORIENTATION, DMPAPER_A3, DMORIENT_LANDSCAPE, 0, 9920, 7016, true},
        {DM_PAPERSIZE, 999, 0, 0, 4960, 7016, true},  // a size it does not take: A4
        {DM_COLOR, 0, 0, DMCOLOR_MONOCHROME, 4960, 7016, false},
        // the sizes the position-adjustment print uses, the family's private codes among them
        {DM_PAPERSIZE, 4, 0, 0, 10200, 6600, true},
        {DM_PAPERSIZE, 43, 0, 0, 2362, 3496, true},
        {DM_PAPERSIZE | DM_ORIENTATION, DMPAPER_B5, DMORIENT_LANDSCAPE, 0, 6072, 4300, true},
        {DM_PAPERSIZE, 262, 0, 0, 4724, 6992, true},
        {DM_PAPERSIZE, 4300, 0, 0, 2693, 3827, true},
        {DM_PAPERSIZE, 4318, 0, 0, 4961, 7795, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        // Starts zeroed for each case, so nothing carries over from the one before, and dmFields
        // alone says which values count.
        DEVMODEA dm{};
        dm.dmFields = c.fields;
        dm.dmPaperSize = c.paper;
        dm.dmOrientation = c.orientation;
        dm.dmColor = c.color;
        DeviceGeometry g = GeometryOf(dm);
        EXPECT_EQ(g.physical_width, c.width);
        EXPECT_EQ(g.physical_height, c.height);
        // The margin is taken off both sides, while the offset below is a single margin.
        EXPECT_EQ(g.printable_width, c.width - 2 * kMarginDots);
        EXPECT_EQ(g.offset_y, kMarginDots);
        EXPECT_EQ(g.color, c.four_planes);
    }
}

TEST(DriverGeometry, EverySizeOfThePositionAdjustmentPrintIsKnown) {
    // The paper code must come back as it went in: a size that was replaced by another, as 999 is
    // by A4's dimensions above, would not match.
    const short sizes[] = {1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 17, 20, 27, 28, 34, 37, 43, 71, 82, 91, 262, 4300, 4318};
    for (short size : sizes) {
        DEVMODEA dm{};
        dm.dmFields = DM_PAPERSIZE;
        dm.dmPaperSize = size;
        EXPECT_EQ(GeometryOf(dm).paper_size, size) << size;
    }
}

TEST(DriverRaster, PackBitsRoundTrips) {
    std::vector<std::vector<uint8_t>> cases = {
        {}, {7}, {1, 2}, {5, 5}, std::vector<uint8_t>(300, 0), {1, 2, 3, 3, 3, 4, 5, 5, 6},
    };
    std::vector<uint8_t> mixed;
    // Gives three 9s and then four bytes counting up, over and over, so that runs and literals
    // keep alternating.
    for (int i = 0; i < 1000; ++i) mixed.push_back(static_cast<uint8_t>(i % 7 < 3 ? 9 : i));
    cases.push_back(mixed);
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        auto packed = PackBits(bytes);
        std::vector<uint8_t> back;
        ASSERT_TRUE(UnpackBits(packed, &back));
        EXPECT_EQ(back, bytes);
    }
    // 1280 zeros are ten runs of the longest length, 128, at two bytes each: exactly 20.
    EXPECT_LE(PackBits(std::vector<uint8_t>(1280, 0)).size(), 20u);
    std::vector<uint8_t> out;
    // The count byte 5 announces 6 literal bytes, but only 2 follow.
    EXPECT_FALSE(UnpackBits(std::vector<uint8_t>{5, 1, 2}, &out));  // literal runs out
}

TEST(DriverRaster, ThePictureLandsOnItsPlanesAtItsPlace) {
    // A 16 x 3 picture at (8, 130) on a 40 x 200 sheet: a black dot, a red dot, white else.
    std::vector<uint32_t> pixels(16 * 3, 0xFFFFFF);
    pixels[0] = 0x000000;       // (8, 130): black
    pixels[16 + 5] = 0xFF0000;  // (13, 131): red = magenta + yellow
    // In the order of the fields: 16 wide, 3 high, rows 16 pixels apart, left 8, top 130. Row 130
    // lies in the second band, which starts at 128.
    PagePicture picture{pixels.data(), 16, 3, 16, 8, 130};
    auto raster = PageRaster(picture, 40, 200, true);
    // Two bands (128 + 72 rows), each a band header and four planes.
    struct Plane {
        uint16_t plane;
        std::vector<uint8_t> bits;
    };
    std::vector<std::pair<uint32_t, std::vector<Plane>>> bands;
    for (size_t at = 0; at < raster.size();) {
        uint16_t op = static_cast<uint16_t>(raster[at] | raster[at + 1] << 8);
        if (op == kOpBandHeader) {
            uint32_t first;
            std::memcpy(&first, raster.data() + at + 4, 4);
            bands.push_back({first, {}});
            // A band header has a fixed size, 4 bytes of header and 16 of payload, so its length
            // field is not needed to step over it.
            at += 4 + kBandHeaderPayload;
            continue;
        }
        ASSERT_EQ(op, kOpPlaneData);
        uint32_t length;
        std::memcpy(&length, raster.data() + at + 4, 4);
        Plane p{static_cast<uint16_t>(raster[at + 2] | raster[at + 3] << 8), {}};
        // The length counts the 8 header bytes, so the packed data is that much shorter.
        ASSERT_TRUE(UnpackBits({raster.data() + at + 8, length - 8}, &p.bits));
        // A plane belongs to the band header read last, so the walk relies on each band's header
        // coming before its planes.
        bands.back().second.push_back(p);
        at += length;
    }
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[1].first, 128u);
    // The lambda below indexes these planes by plane number, which works because they arrive in
    // the order cyan, magenta, yellow, black.
    ASSERT_EQ(bands[1].second.size(), 4u);
    const size_t row = 5;  // bytes of a 40-dot row
    // Rows count from the band's top and the leftmost dot is the highest bit: (13, 131) is byte 3
    // * 5 + 1 = 16, shifted right by 7 - 5 = 2.
    auto bit = [&](int plane, int x, int y) {
        return (bands[1].second[plane].bits[(y - 128) * row + x / 8] >> (7 - x % 8)) & 1;
    };
    EXPECT_EQ(bit(kPlaneBlack, 8, 130), 1);
    EXPECT_EQ(bit(kPlaneCyan, 8, 130), 0);
    EXPECT_EQ(bit(kPlaneMagenta, 13, 131), 1);
    EXPECT_EQ(bit(kPlaneYellow, 13, 131), 1);
    EXPECT_EQ(bit(kPlaneCyan, 13, 131), 0);
    int ink = 0;
    for (auto& band : bands)
        for (auto& p : band.second)
            for (uint8_t b : p.bits) ink += __builtin_popcount(b);
    // One dot for the black pixel and two for the red one; more would mean that white pixels or
    // the sheet around the picture took ink.
    EXPECT_EQ(ink, 3);

    auto mono = PageRaster(picture, 40, 200, false);
    EXPECT_LT(mono.size(), raster.size());  // one plane a band
}

}  // namespace

/*
 * Draws the family's checkerboard charts as small monochrome print jobs and packs named byte
 * blocks into one container. FamilyChartMembers fills a pixel buffer, has it rasterized and wraps
 * the result in job stream packets; BuildChartPack appends such members to a growing buffer and
 * notes each offset for the directory it writes afterwards. A name's index in the shared table
 * sets both its cell size and its place among the members.
 */
#include "chartpack.h"

#include "raster.h"

namespace zqr4w::driver {
namespace {

void Add16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The order matters: the index feeds ChartPatternCell, and chartpacktool.cpp picks ZQR4WCH1.BIN by
// its index 10.
const char16_t* const kMemberNames[] = {
    u"ZQR4WCL.BIN",  u"ZQR4WSC1.BIN", u"ZQR4WSC2.BIN", u"ZQR4WSC3.BIN", u"ZQR4WSC4.BIN",
    u"ZQR4WSC5.BIN", u"ZQR4WSC6.BIN", u"ZQR4WSC7.BIN", u"ZQR4WSC8.BIN", u"ZQR4WSC9.BIN",
    u"ZQR4WCH1.BIN", u"ZQR4WCH2.BIN", u"ZQR4WEP.BIN",
};

// The checkerboard area: 1200 x 1200 dots at the printable area's corner.
constexpr int kPatternDots = 1200;

}  // namespace

std::vector<uint8_t> BuildChartPack(const std::vector<ChartMember>& members, ChartPackLayout* layout) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> data_at, name_at;
    for (const auto& m : members) {
        // Taken before the append, so it is the offset of the member's first byte; an empty member
        // shares its offset with the next.
        data_at.push_back(static_cast<uint32_t>(out.size()));
        Append(out, m.data);
    }
    for (const auto& m : members) {
        name_at.push_back(static_cast<uint32_t>(out.size()));
        for (char16_t c : m.name) Add16(out, c);
        Add16(out, 0);
    }
    uint32_t directory = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i < members.size(); ++i) {
        // Entries are added without clearing the list, so the caller passes a fresh layout.
        if (layout) layout->entries.push_back(out.size());
        for (char c : {'D', 'I', 'R', ' '}) out.push_back(static_cast<uint8_t>(c));
        Add32(out, static_cast<uint32_t>(members[i].name.size() + 1));
        Add32(out, name_at[i]);
        Add32(out, data_at[i]);
        Add32(out, static_cast<uint32_t>(members[i].data.size()));
        Add32(out, members[i].extra);
    }
    if (layout) layout->footer = out.size();
    for (char c : {'R', 'O', 'O', 'T'}) out.push_back(static_cast<uint8_t>(c));
    Add32(out, directory);
    Add32(out, static_cast<uint32_t>(members.size()));
    return out;
}

int ChartPatternCell(const std::u16string& name) {
    // The first name gives 8, ZQR4WCH1.BIN at index 10 gives 88. A listed name never gives 0,
    // which FamilyChartMembers relies on when it divides by the cell.
    for (size_t i = 0; i < std::size(kMemberNames); ++i)
        if (name == kMemberNames[i]) return 8 * static_cast<int>(i + 1);
    return 0;
}

int ChartPages(const std::u16string& name) {
    if (!ChartPatternCell(name)) return 0;
    return name == u"ZQR4WCH1.BIN" || name == u"ZQR4WCH2.BIN" ? 2 : 1;
}

std::vector<ChartMember> FamilyChartMembers() {
    std::vector<ChartMember> members;
    for (const char16_t* name : kMemberNames) {
        ChartMember m;
        m.name = name;
        int cell = ChartPatternCell(m.name);
        std::vector<uint32_t> pixels(static_cast<size_t>(kPatternDots) * kPatternDots);
        // With a cell of 8, dots 0 to 7 of the top row are black (sum 0) and dots 8 to 15 white
        // (sum 1).
        for (int y = 0; y < kPatternDots; ++y)
            for (int x = 0; x < kPatternDots; ++x)
                pixels[static_cast<size_t>(y) * kPatternDots + x] =
                    (x / cell + y / cell) % 2 ? 0x00FFFFFF : 0;
        PagePicture picture;
        picture.pixels = pixels.data();
        picture.width = picture.height = kPatternDots;
        picture.stride = kPatternDots;
        picture.left = picture.top = 100;  // the driver's margin
        JobOptions o;
        o.document = m.name;
        o.four_planes = false;
        o.color = 1;  // monochrome
        // One raster serves every page of the member, as only the page number in PageStart
        // differs. The picture merely points into pixels, which must still be alive here.
        auto raster = PageRaster(picture, o.width, o.height, false);
        Append(m.data, JobHeader(o));
        for (int page = 1; page <= ChartPages(m.name); ++page) {
            Append(m.data, PageStart(o, static_cast<uint32_t>(page)));
            Append(m.data, PageHeader(o));
            Append(m.data, raster);
            Append(m.data, PageEnd());
        }
        Append(m.data, JobEnd());
        members.push_back(std::move(m));
    }
    return members;
}

}  // namespace zqr4w::driver

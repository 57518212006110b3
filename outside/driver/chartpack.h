// The chart pack "ZQR4WTC.BIN": the family's ready-made print jobs (test charts, service charts,
// the engine test page) in one container, as the printer's tools deliver it. Little-endian,
// offsets from the start of the file: the members' data, their names (UTF-16 with a zero), a
// directory of 24-byte entries ("DIR ", name length in code units with the zero, name offset,
// data offset, data size, extra value) and a 12-byte footer ("ROOT", directory offset, entry
// count) at the very end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqr4w::driver {

struct ChartMember {
    std::u16string name;
    std::vector<uint8_t> data;
    uint32_t extra = 0;
};

// Where BuildChartPack put each entry and the footer, for making damaged packs.
struct ChartPackLayout {
    std::vector<size_t> entries;
    size_t footer = 0;
};

std::vector<uint8_t> BuildChartPack(const std::vector<ChartMember>& members,
                                    ChartPackLayout* layout = nullptr);

// The family's 13 members, each a small job of the driver's stream: its member name as the
// document and a pattern of its own (a checkerboard whose cell grows with the member's place),
// one page each, two for the test charts.
std::vector<ChartMember> FamilyChartMembers();

// The cell size in dots of the member's checkerboard, and its pages; 0 for another name.
int ChartPatternCell(const std::u16string& name);
int ChartPages(const std::u16string& name);

}  // namespace zqr4w::driver

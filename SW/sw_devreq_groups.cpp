// DeviceSettingTables: the engine setting groups of the service dialogs. Each row names the slot
// of a 16-bit array and the engine item (class, group, item) it is read from or written to;
// every item is 2 bytes.
#include <cstring>

#include "sw.h"

// Moves a whole group of engine settings between a caller's array of 16-bit slots and the printer,
// one request per table row. ReadEngineSettingGroup and WriteEngineSettingGroup pick the group's
// entry in kGroups by index, and ReadRows or WriteRows then walks its rows. Group A also carries
// two values outside its table: slot 23 mirrors a bit of the user-mode word and slot 24 holds
// hours that the printer keeps as minutes. The caller's array must have EngineSettingGroupSlots
// entries. A failure partway does not undo the rows already transferred.
typedef struct EngineSettingRow {
    DWORD slot;
    WORD cls, group, item;
} EngineSettingRow;

static const EngineSettingRow kGroupA[] = {
    {0, 3, 20, 1},    {1, 3, 10, 34},  {2, 3, 10, 35},  {3, 3, 10, 33},  {4, 3, 10, 8},
    {5, 3, 8, 98},    {6, 3, 8, 99},   {7, 3, 8, 100},  {8, 3, 8, 101},  {9, 3, 8, 91},
    {10, 3, 8, 92},   {11, 3, 8, 93},  {12, 3, 8, 94},  {13, 3, 13, 63}, {14, 3, 13, 64},
    {15, 3, 13, 65},  {16, 3, 13, 66}, {17, 5, 1, 200}, {18, 5, 1, 257}, {19, 5, 1, 246},
    {20, 5, 1, 108},  {21, 5, 1, 244}, {22, 5, 1, 410},
};
static const EngineSettingRow kGroupB[] = {
    {0, 3, 6, 1}, {1, 3, 6, 14}, {2, 3, 6, 2}, {3, 3, 6, 3},
    {4, 3, 6, 7}, {5, 3, 6, 15}, {6, 3, 6, 8}, {7, 3, 6, 9},
};
static const EngineSettingRow kGroupC[] = {
    {0, 5, 1, 235},  {1, 5, 1, 399},  {2, 3, 14, 137}, {3, 3, 14, 138},
    {4, 3, 14, 139}, {5, 3, 14, 140}, {6, 5, 1, 28},   {7, 5, 1, 402},
};
static const EngineSettingRow kGroupD[] = {
    {0, 3, 14, 173}, {1, 3, 14, 174}, {2, 3, 14, 175},  {3, 3, 14, 176},
    {4, 3, 14, 181}, {5, 3, 14, 182}, {6, 3, 14, 183},  {7, 3, 14, 184},
    {8, 3, 14, 177}, {9, 3, 14, 178}, {10, 3, 14, 179}, {11, 3, 14, 180},
};
static const EngineSettingRow kGroupE[] = {{0, 5, 1, 401}, {1, 5, 1, 400}};
static const EngineSettingRow kGroupF[] = {
    {0, 3, 20, 28}, {1, 3, 20, 22}, {2, 3, 20, 23}, {3, 3, 20, 24}, {4, 3, 20, 25}, {5, 3, 20, 30},
};

// How a group walks its rows.
enum GroupWalk {
    WALK_STOP_AT_FAILURE,  // the first failure stops and fails
    WALK_ALL_ROWS,         // every row; the result is the last row's
};

typedef struct EngineSettingGroup {
    const EngineSettingRow* rows;
    DWORD count;
    DWORD slots;
    GroupWalk walk;
} EngineSettingGroup;

// The order must follow EngineSettingGroupId, because GroupOf uses the group as the index. Each
// count is kept by hand and must match its row table; group A has 23 rows but 25 slots.
static const EngineSettingGroup kGroups[] = {
    {kGroupA, 23, kGroupASlots, WALK_STOP_AT_FAILURE},
    {kGroupB, 8, 8, WALK_STOP_AT_FAILURE},
    {kGroupC, 8, 8, WALK_STOP_AT_FAILURE},
    {kGroupD, 12, 12, WALK_ALL_ROWS},
    {kGroupE, 2, 2, WALK_ALL_ROWS},
    {kGroupF, 6, 6, WALK_STOP_AT_FAILURE},
};

static const WORD kGroupItemLength = 2;
static const DWORD kMinutesPerHour = 60;

static const EngineSettingGroup* GroupOf(DWORD group) {
    return group < sizeof kGroups / sizeof kGroups[0] ? &kGroups[group] : NULL;
}

DWORD EngineSettingGroupSlots(DWORD group) {
    const EngineSettingGroup* g = GroupOf(group);
    return g ? g->slots : 0;
}

static BOOL ReadRows(const EngineSettingGroup* g, WORD* slots) {
    BOOL result = FALSE;
    for (DWORD i = 0; i < g->count; ++i) {
        const EngineSettingRow& row = g->rows[i];
        result = ReadEngineValue(kGroupItemLength, row.cls, row.group, row.item, &slots[row.slot],
                                 kGroupItemLength);
        if (!result && g->walk == WALK_STOP_AT_FAILURE) return FALSE;
    }
    return result;
}

static BOOL WriteRows(const EngineSettingGroup* g, const WORD* slots) {
    BOOL result = FALSE;
    DWORD size = kGroupItemLength;
    for (DWORD i = 0; i < g->count; ++i) {
        const EngineSettingRow& row = g->rows[i];
        result = WriteEngineValue(kGroupItemLength, row.cls, row.group, row.item, &slots[row.slot],
                                  &size);
        if (!result && g->walk == WALK_STOP_AT_FAILURE) return FALSE;
    }
    return result;
}

BOOL ReadEngineSettingGroup(DWORD group, WORD* slots) {
    const EngineSettingGroup* g = GroupOf(group);
    if (!g || !slots) return FALSE;
    // Clearing first means that a slot whose read stores nothing holds 0, which matters here
    // because these two groups go on after a failed row.
    if (group == SETTING_GROUP_D || group == SETTING_GROUP_E)
        std::memset(slots, 0, g->slots * sizeof *slots);
    if (group == SETTING_GROUP_F) {
        slots[0] = 0;
        // Only the low byte is cleared before the read: 0x1234 becomes 0x1200.
        slots[1] &= 0xFF00;
    }
    if (!ReadRows(g, slots)) return FALSE;
    if (group != SETTING_GROUP_A) return TRUE;
    DWORD word = 0;
    if (!ReadUserModeWord(&word)) return FALSE;
    slots[23] = (word & USER_MODE_DHALF_OFF) ? 1 : 0;
    // Starts at 0 so that a reply shorter than 2 bytes leaves no undefined high byte.
    WORD minutes = 0;
    DWORD size = sizeof minutes;
    if (!ReadPrinterSetting(SETTING_LONG_SLEEP_MINUTES, &minutes, &size)) return FALSE;
    // Whole hours only: 90 minutes reads as 1, and writing that 1 back sends 60.
    slots[24] = static_cast<WORD>(minutes / kMinutesPerHour);
    return TRUE;
}

BOOL WriteEngineSettingGroup(DWORD group, const WORD* slots) {
    const EngineSettingGroup* g = GroupOf(group);
    if (!g || !slots) return FALSE;
    if (!WriteRows(g, slots)) return FALSE;
    if (group != SETTING_GROUP_A) return TRUE;
    // Only a slot value of exactly 1 sets the bit; any other value clears it. The remaining bits
    // of the word stay as they are.
    if (!ChangeUserModeBits(USER_MODE_DHALF_OFF, slots[23] == 1 ? USER_MODE_DHALF_OFF : 0, NULL))
        return FALSE;
    // The product must fit 16 bits, so the largest usable slot value is 1092 (1092 x 60 = 65520).
    WORD minutes = static_cast<WORD>(slots[24] * kMinutesPerHour);
    return WritePrinterSetting(SETTING_LONG_SLEEP_MINUTES, &minutes, sizeof minutes);
}

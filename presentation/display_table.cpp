// DisplayCodeTable: what the status window shows for each display code.
#include "display_table.h"

#include <algorithm>
#include <iterator>

// FillRow hands the sound column to the caller as it stands, so these names need static storage:
// the display record is read after the call has returned. Rows with NULL there name no sound.
static const char kError[] = "PrinterError";
static const char kServiceError[] = "PrinterServiceError";
static const char kComplete[] = "PrintComplete";

// Values for the kind column, which becomes pictureKind. In the table they go with the icon: INFO
// rows use icon 400 or 401, ERR rows 402 or 403, and the one SERVICE row 404. Keep the two in step
// when adding a row.
static const DWORD INFO = 600, ERR = 601, SERVICE = 602;
// L1 and L2 go out unchanged as the progress level, so their numbers must be ones the window
// understands. JOB is a rule and not a level: ProgressLevel replaces it with PROGRESS_BAR if the
// record's job status is anything but JOB_ITEM_NONE, and with PROGRESS_NO_BAR otherwise.
static const LevelRule JOB = LEVEL_JOB, L1 = LEVEL_NO_BAR, L2 = LEVEL_BAR;

// Sorted by code. Columns: code, icon, headline, rule, details, kind, picture, level, sound,
// animated, warnings, shown as.
static const DisplayRow kDisplayCodeTable[] = {
    {1, 400, 5402, DETAIL_FIXED, {6402}, INFO, 301, L1, NULL, false, false, 0},
    {2, 403, 5401, DETAIL_FIXED, {6401}, ERR, 301, L1, kError, false, false, 0},
    {3, 403, 5400, DETAIL_FIXED, {6400}, ERR, 301, L1, kError, false, false, 0},
    {4, 402, 5500, DETAIL_FIXED, {6500}, ERR, 301, JOB, kError, false, false, 0},
    {5, 403, 5501, DETAIL_FIXED, {6501}, ERR, 312, JOB, kError, false, false, 0},
    {6, 403, 5502, DETAIL_FIXED, {6502}, ERR, 309, JOB, kError, false, false, 0},
    {7, 403, 5503, DETAIL_FIXED, {6503}, ERR, 301, JOB, kError, false, false, 0},
    {101, 402, 5504, DETAIL_FIXED, {6504}, ERR, 301, L2, kError, false, false, 0},
    {102, 402, 5505, DETAIL_M, {6505, 6554}, ERR, 311, L2, kError, false, false, 0},
    {103, 402, 5534, DETAIL_FIXED, {6533}, ERR, 301, L2, kError, false, false, 0},
    {104, 402, 5506, DETAIL_FIXED, {6506}, ERR, 310, L2, kError, false, false, 0},
    {151, 402, 5539, DETAIL_FIXED, {6538}, ERR, 301, L1, kError, false, false, 0},
    {201, 404, 5507, DETAIL_FIXED, {6507}, SERVICE, 301, JOB, kServiceError, false, false, 0},
    {301, 402, 5508, DETAIL_FIXED, {6508}, ERR, 314, JOB, kError, false, false, 0},
    {302, 402, 5509, DETAIL_FIXED, {6509}, ERR, 332, JOB, kError, false, false, 0},
    {303, 402, 5510, DETAIL_COVER, {6545, 6546, 6510}, ERR, 305, JOB, kError, false, false, 0},
    {304, 402, 5536, DETAIL_FIXED, {6535}, ERR, 321, JOB, kError, false, false, 0},
    {305, 402, 5535, DETAIL_FIXED, {6534}, ERR, 320, JOB, kError, false, false, 0},
    {306, 402, 5512, DETAIL_FIXED, {6512}, ERR, 325, JOB, kError, false, false, 0},
    {307, 402, 5513, DETAIL_FIXED, {6513}, ERR, 305, JOB, kError, false, false, 0},
    {308, 402, 5543, DETAIL_FIXED, {6542}, ERR, 326, JOB, kError, false, false, 0},
    {309, 402, 5553, DETAIL_FIXED, {6561}, ERR, 330, JOB, kError, false, false, 0},
    {401, 402, 5515, DETAIL_FIXED, {6539}, ERR, 333, JOB, kError, false, false, 0},
    {402, 402, 5511, DETAIL_FIXED, {6511}, ERR, 308, JOB, kError, false, false, 0},
    {403, 402, 5516, DETAIL_FIXED, {6562}, ERR, 331, JOB, kError, false, false, 0},
    {404, 402, 5527, DETAIL_FIXED, {6529}, ERR, 308, JOB, kError, false, false, 0},
    {405, 402, 5517, DETAIL_FIXED, {6563}, ERR, 333, JOB, kError, false, false, 0},
    {406, 402, 5514, DETAIL_FIXED, {6514}, ERR, 308, L2, kError, false, false, 0},
    {407, 402, 5524, DETAIL_FIXED, {6564}, ERR, 331, JOB, kError, false, false, 0},
    {408, 402, 5523, DETAIL_FIXED, {6565}, ERR, 333, JOB, kError, false, false, 0},
    {409, 402, 5526, DETAIL_FIXED, {6526}, ERR, 308, L2, kError, false, false, 0},
    {410, 402, 5530, DETAIL_FIXED, {6530}, ERR, 308, JOB, kError, false, false, 0},
    {411, 402, 5542, DETAIL_FIXED, {6540}, ERR, 327, JOB, kError, false, false, 0},
    {412, 402, 5544, DETAIL_FIXED, {6541}, ERR, 308, JOB, kError, false, false, 0},
    {501, 402, 5518, DETAIL_M, {6515, 6555}, ERR, 301, L2, kError, false, false, 0},
    {502, 402, 5519, DETAIL_M, {6516, 6556}, ERR, 301, L2, kError, false, false, 0},
    {503, 402, 5531, DETAIL_O, {6531, 6548}, ERR, 301, L2, kError, false, false, 0},
    {504, 402, 5532, DETAIL_O, {6532, 6549}, ERR, 301, L2, kError, false, false, 0},
    {505, 402, 5538, DETAIL_FIXED, {6537}, ERR, 321, L2, kError, false, false, 0},
    {551, 402, 5550, DETAIL_FIXED, {6550}, ERR, 322, L2, kError, false, false, 0},
    {552, 402, 5551, DETAIL_FIXED, {6551}, ERR, 323, L2, kError, false, false, 0},
    {553, 402, 5552, DETAIL_FIXED, {6552}, ERR, 302, L2, kError, false, false, 0},
    {601, 402, 5533, DETAIL_M, {6520, 6519}, ERR, 302, L2, kError, false, false, 0},
    {602, 402, 5521, DETAIL_SOURCE, {6518, 6543, 6517}, ERR, 302, L2, kError, false, false, 0},
    {603, 402, 5522, DETAIL_M, {6521, 6523}, ERR, 303, L2, kError, false, false, 0},
    {604, 402, 5537, DETAIL_FIXED, {6536}, ERR, 324, JOB, kError, false, false, 0},
    {605, 400, 5209, DETAIL_M_AND_O, {6527, 6528}, INFO, 329, L2, NULL, false, true, 0},
    {606, 400, 5208, DETAIL_M, {6524, 6553}, INFO, 328, L2, NULL, false, true, 0},
    {607, 401, 5210, DETAIL_FIXED, {6525}, INFO, 317, L1, kComplete, false, true, 0},
    {701, 400, 5204, DETAIL_FIXED, {6203}, INFO, 301, L1, NULL, false, true, 0},
    {702, 400, 5620, DETAIL_BUSY, {6600, 6601}, INFO, 301, JOB, NULL, false, false, 0},
    {801, 400, 5211, DETAIL_FIXED, {6203}, INFO, 210, L2, NULL, true, true, 0},
    {802, 400, 5200, DETAIL_JOB_FLAGS, {6200, 6201}, INFO, 210, L2, NULL, true, true, 0},
    {803, 400, 5203, DETAIL_NONE, {}, INFO, 210, L2, NULL, true, true, 0},
    {804, 401, 5201, DETAIL_NONE, {}, INFO, 301, L2, NULL, false, true, 0},
    {901, 400, 5301, DETAIL_NONE, {}, INFO, 301, L1, NULL, false, true, 0},
    {902, 402, 5514, DETAIL_FIXED, {6514}, ERR, 308, L1, kError, false, false, 406},
    {903, 402, 5522, DETAIL_FIXED, {6522}, ERR, 303, L1, kError, false, false, 603},
    {904, 400, 5300, DETAIL_NONE, {}, INFO, 301, L1, NULL, false, true, 0},
};

// Stops the build when a row is dropped or added by accident; a wanted new row means raising the
// number. It does not check the order, which the search below depends on.
static_assert(std::size(kDisplayCodeTable) == 59);

// Gives the row whose code matches exactly, or NULL. The pointer stays good for the whole run,
// which matters because display.cpp keeps it to show the last status again. The shown-as column is
// not followed here: code 902 gives its own row, and ShowRow then reports it as 406. The row for
// DISPLAY_GETTING_STATUS must stay in the table, since the fallback there uses the result without
// a test for NULL.
const DisplayRow* FindDisplayRow(DWORD code) {
    const DisplayRow* end = std::end(kDisplayCodeTable);
    // A binary search for the first row whose code is not below the one asked for. A row out of
    // order could make this miss codes that are present. Code 8 lands on row 101, the next one up,
    // so landing on a row does not yet mean a match.
    const DisplayRow* row =
        std::lower_bound(std::begin(kDisplayCodeTable), end, code,
                         [](const DisplayRow& r, DWORD c) { return r.code < c; });
    // The end test has to come first: code 905 is above the last row, 904, and leaves row one past
    // the table, where nothing may be read. Code 0 lands on row 1 and code 150 on row 151, and
    // both give NULL because the codes differ.
    return row != end && row->code == code ? row : NULL;
}

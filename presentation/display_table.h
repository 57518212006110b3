// The status display table: one row per display code, read by PSM_GetPSWDisplay.
#pragma once

#include <windows.h>

// How a row chooses its detail lines (m: the error can be cleared with resume after error and
// the printing job is the user's; o: the printing job is the user's).
enum DetailRule {
    DETAIL_FIXED,      // detail[0]
    DETAIL_NONE,       // only the warning lines
    DETAIL_M,          // m ? detail[0] : detail[1]
    DETAIL_O,          // o ? detail[0] : detail[1]
    DETAIL_M_AND_O,    // m and o ? detail[0] : detail[1]
    DETAIL_COVER,      // cover 1 ? detail[0] : cover 4 ? detail[1] : detail[2]
    DETAIL_SOURCE,     // m ? (paper source not 0 ? detail[0] : detail[1]) : detail[2]
    DETAIL_BUSY,       // busy ? detail[0] : detail[1]
    DETAIL_JOB_FLAGS,  // detail[0] for job flag bit 4, detail[1] for bit 5, each when it loads
};

// The progress level: 1 no pages-printed bar, 2 the bar, or by whether a job runs.
enum LevelRule : BYTE { LEVEL_JOB = 0, LEVEL_NO_BAR = 1, LEVEL_BAR = 2 };

struct DisplayRow {
    DWORD code;
    WORD icon;  // icon group
    UINT headline;
    DetailRule rule;
    UINT detail[3];
    DWORD kind;    // picture kind 600, 601, 602
    WORD picture;  // bitmap
    LevelRule level;
    const char* sound;  // sound event, or NULL
    bool animated;      // the five frames of the paper animation
    bool warnings;      // warning lines follow the detail lines
    DWORD shownAs;      // the code written to the display, 0 for the row's own
};

// The row of a display code, or NULL when the table has none.
const DisplayRow* FindDisplayRow(DWORD code);

// The records that the presentation library (ZQR4WPMA.DLL) fills for the printer status
// window: the window's layout (PSWInfo) and the display record of one status (PSWDisplay, with
// its DisplayLine, PictureResource and AnimationFrame items). Both stay inside the status
// window's process. PSWInfo holds no pointer and keeps its exact 152-byte layout; PSWDisplay
// and its items keep their field order, with 64-bit pointers and handles.
#pragma once

#include <windows.h>

#include <cstddef>

// A rectangle {x, y, width, height} or a line {x1, y1, x2, y2}, in client pixels.
typedef struct PSW_RECT {
    WORD x, y, cx, cy;
} PSW_RECT;

typedef struct PSW_LINE {
    WORD x1, y1, x2, y2;
} PSW_LINE;

typedef struct PSWInfo {
    WORD menuId;  // the status window's main menu in the library
    WORD reserved02;
    DWORD clientWidth;
    DWORD clientHeight;  // without the status bar
    PSW_RECT rcTab;
    PSW_RECT rcJobList;
    PSW_RECT rcMyJobList;
    PSW_RECT rcJobText;
    PSW_RECT rcJobToolbar;
    PSW_RECT rcUnused;  // never written by the library
    PSW_RECT rcMyJobToolbar;
    PSW_RECT rcMyJobToolbar2;
    PSW_RECT rcRecoveryToolbar;
    PSW_RECT rcConsumablesToolbar;
    PSW_RECT rcMessage;
    PSW_RECT rcHeadline;
    PSW_RECT rcIcon;
    PSW_RECT rcPicture;
    PSW_RECT rcProgress;
    PSW_LINE lineTop;
    PSW_LINE lineMiddle;
    WORD columnWidth1;
    WORD columnWidth2;
} PSWInfo;

static_assert(sizeof(PSW_RECT) == 8);
static_assert(sizeof(PSW_LINE) == 8);
static_assert(sizeof(PSWInfo) == 152);
static_assert(offsetof(PSWInfo, clientWidth) == 0x04);
static_assert(offsetof(PSWInfo, clientHeight) == 0x08);
static_assert(offsetof(PSWInfo, rcTab) == 0x0c);
static_assert(offsetof(PSWInfo, rcJobList) == 0x14);
static_assert(offsetof(PSWInfo, rcMyJobList) == 0x1c);
static_assert(offsetof(PSWInfo, rcJobText) == 0x24);
static_assert(offsetof(PSWInfo, rcJobToolbar) == 0x2c);
static_assert(offsetof(PSWInfo, rcUnused) == 0x34);
static_assert(offsetof(PSWInfo, rcMyJobToolbar) == 0x3c);
static_assert(offsetof(PSWInfo, rcMyJobToolbar2) == 0x44);
static_assert(offsetof(PSWInfo, rcRecoveryToolbar) == 0x4c);
static_assert(offsetof(PSWInfo, rcConsumablesToolbar) == 0x54);
static_assert(offsetof(PSWInfo, rcMessage) == 0x5c);
static_assert(offsetof(PSWInfo, rcHeadline) == 0x64);
static_assert(offsetof(PSWInfo, rcIcon) == 0x6c);
static_assert(offsetof(PSWInfo, rcPicture) == 0x74);
static_assert(offsetof(PSWInfo, rcProgress) == 0x7c);
static_assert(offsetof(PSWInfo, lineTop) == 0x84);
static_assert(offsetof(PSWInfo, lineMiddle) == 0x8c);
static_assert(offsetof(PSWInfo, columnWidth1) == 0x94);
static_assert(offsetof(PSWInfo, columnWidth2) == 0x96);

// One text line of a display: the text is loaded from the library's string table on every call
// and lives in the library's static buffers until the next call.
typedef struct DisplayLine {
    LONG x;  // offsets; both 0 centre the headline vertically
    LONG y;
    DWORD height;    // font height (15)
    DWORD weight;    // font weight (400)
    DWORD reserved;  // 0
    DWORD stringId;  // string of the library
    char* text;
} DisplayLine;

typedef struct PictureResource {
    HRSRC resource;  // FindResourceA(library, id, RT_BITMAP), NULL when the library lacks it
    WORD bitmapId;
    WORD reserved;
} PictureResource;

typedef struct AnimationFrame {
    HRSRC resource;
    WORD bitmapId;
    WORD reserved;
    LONG x;  // position in the picture pane
    LONG y;
    DWORD duration;  // milliseconds
} AnimationFrame;

// Picture kinds: the background gradient of the picture pane.
inline constexpr DWORD PICTURE_KIND_INFORMATION = 600;
inline constexpr DWORD PICTURE_KIND_ERROR = 601;
inline constexpr DWORD PICTURE_KIND_SERVICE_ERROR = 602;

// Progress levels: whether the pages-printed bar is drawn.
inline constexpr DWORD PROGRESS_NO_BAR = 1;
inline constexpr DWORD PROGRESS_BAR = 2;

// PSM_GetPSWDisplay's mode: what the status argument points at.
inline constexpr DWORD PSW_STATUS_RECORD = 0;  // a PrinterStatusRecord
inline constexpr DWORD PSW_STATUS_SHORT = 1;   // a ShortStatus

typedef struct PSWDisplay {
    DWORD code;  // display code of the status (902 and 903 give 406 and 603)
    DWORD reserved04;
    HICON windowIcon;  // the window's large icon
    DWORD reserved0c;
    DWORD const10;  // 4
    DWORD reserved14;
    DWORD const18;  // 4
    DWORD reserved1c;
    HICON paneIcon;  // the same icon group, drawn 32 x 32 in the icon pane
    DWORD const24;   // 5
    DWORD const28;   // 20
    DWORD reserved2c;
    DWORD headlineCount;  // always 1
    DisplayLine* headlines;
    DWORD detailCount;
    DisplayLine* details;
    DWORD pictureKind;  // PICTURE_KIND_*
    PictureResource* picture;
    DWORD zero48;
    DWORD zero4c;
    DWORD animate;  // 0 none, 1 play the frames while a job runs
    DWORD frameCount;
    AnimationFrame* frames;  // NULL when not animated
    DWORD thirdCount;        // a third line list, always empty
    DisplayLine* third;
    DWORD progressLevel;  // PROGRESS_*
    DWORD reserved68;
    const char* soundEvent;  // "PrinterError", "PrinterServiceError", "PrintComplete" or NULL
} PSWDisplay;

// The field order is the record's contract; with 64-bit pointers these are the offsets.
static_assert(sizeof(void*) == 8, "the offsets below are those of the 64-bit build");
static_assert(sizeof(DisplayLine) == 32);
static_assert(offsetof(DisplayLine, stringId) == 20);
static_assert(offsetof(DisplayLine, text) == 24);
static_assert(sizeof(PictureResource) == 16);
static_assert(offsetof(PictureResource, bitmapId) == 8);
static_assert(sizeof(AnimationFrame) == 24);
static_assert(offsetof(AnimationFrame, x) == 12);
static_assert(offsetof(AnimationFrame, duration) == 20);
static_assert(offsetof(PSWDisplay, windowIcon) == 8);
static_assert(offsetof(PSWDisplay, const10) == 20);
static_assert(offsetof(PSWDisplay, paneIcon) == 40);
static_assert(offsetof(PSWDisplay, headlineCount) == 60);
static_assert(offsetof(PSWDisplay, headlines) == 64);
static_assert(offsetof(PSWDisplay, details) == 80);
static_assert(offsetof(PSWDisplay, pictureKind) == 88);
static_assert(offsetof(PSWDisplay, picture) == 96);
static_assert(offsetof(PSWDisplay, animate) == 112);
static_assert(offsetof(PSWDisplay, frames) == 120);
static_assert(offsetof(PSWDisplay, third) == 136);
static_assert(offsetof(PSWDisplay, progressLevel) == 144);
static_assert(offsetof(PSWDisplay, soundEvent) == 152);
static_assert(sizeof(PSWDisplay) == 160);

// The library's exports, as the status window binds them with GetProcAddress.
typedef BOOL(WINAPI* PFN_PSM_GetFileName)(int which, char* out);
typedef BOOL(WINAPI* PFN_PSM_GetPSWInfo)(PSWInfo* out);
typedef BOOL(WINAPI* PFN_PSM_GetPSWDisplay)(HINSTANCE library, DWORD previousCode,
                                            const void* status, PSWDisplay* out, DWORD mode,
                                            DWORD paperMask, const char* printer,
                                            DWORD printingJobIsMine);
typedef HWND(WINAPI* PFN_PSM_CreateToolbar)(HWND host, int unused);
typedef UINT(WINAPI* PFN_PSM_GetMenuHelpText)(HWND window, UINT item, UINT flags, HMENU menu);
typedef UINT(WINAPI* PFN_PSM_GetToolTipText)(UINT command);

// PSM_GetFileName's indexes (the buffer must hold 13 bytes).
inline constexpr int PSM_FILE_EXTENSION_MONITOR = 0;  // "ZQR4WEMA.DLL"
inline constexpr int PSM_FILE_HELP = 2;               // "ZQR4W.HLP", in the system directory

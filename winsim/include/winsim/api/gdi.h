// Drawing: device contexts, pens, brushes, fonts, bitmaps and printing (gdi32), and the
// drawing calls of user32 (rectangles, system colours, DrawText, icons, edges).
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// ---- Object types and stock objects -------------------------------------------------------
#define OBJ_PEN 1
// These values are what GetObjectType returns and GetCurrentObject accepts. They start at 1
// because zero is GetObjectType's failure result.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// An index for GetStockObject, not a handle. The numbering skips 9, so a loop over the range must
// cope with an index that names no object.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

// A real RGB colour has a zero top byte, so this cannot be mistaken for one. GetPixel answers it
// for a point outside the clipping region.
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// ---- Device capabilities ------------------------------------------------------------------
#define DRIVERVERSION 0
#define TECHNOLOGY 2
// HORZSIZE and VERTSIZE are in millimetres, HORZRES and VERTRES in pixels.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
// On Windows this is -1 for devices with more than 8 bits per pixel; take the colour depth from
// BITSPIXEL times PLANES.
#define NUMCOLORS 24
#define PDEVICESIZE 26
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
// Pixels per logical inch, the usual basis for font sizes: 10 points at 96 per inch is 10 * 96 /
// 72 = 13.3, so lfHeight = -13.
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
// On a printer this is the whole sheet in device units, while HORZRES is just the printable part.
// PHYSICALOFFSETX is the distance from the sheet's edge to the first printable column.
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118

// Answers to GetDeviceCaps(TECHNOLOGY). They share the DT_ prefix with the DrawText flags further
// down but not their meaning: DT_RASPRINTER and DT_RIGHT are both 2.
#define DT_PLOTTER 0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2
#define DT_RASCAMERA 3
#define DT_CHARSTREAM 4
#define DT_METAFILE 5
#define DT_DISPFILE 6

// Bits of the RASTERCAPS answer, to be tested with AND. A printer driver may lack RC_BITBLT or
// RC_STRETCHDIB, so check before sending it bitmaps.
#define RC_BITBLT 1
#define RC_BANDING 2
#define RC_SCALING 4
#define RC_BITMAP64 8
#define RC_GDI20_OUTPUT 0x0010
#define RC_DI_BITMAP 0x0080
#define RC_PALETTE 0x0100
#define RC_DIBTODEV 0x0200
#define RC_BIGFONT 0x0400
#define RC_STRETCHBLT 0x0800
#define RC_FLOODFILL 0x1000
#define RC_STRETCHDIB 0x2000

// ---- Mapping modes, coordinates -----------------------------------------------------------
#define MM_TEXT 1
// From here to MM_TWIPS the units are physical and y grows upwards, so drawing down the page takes
// negative y. In MM_TEXT a unit is a pixel and y grows downwards.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
// Extents set with SetWindowExtEx and SetViewportExtEx take effect only in this mode and
// MM_ANISOTROPIC. This one adjusts them to keep both axes at the same scale.
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8

// ---- Regions and clipping -----------------------------------------------------------------
#define ERROR 0
// Results of the region and clipping calls. NULLREGION is a success with an empty area, so compare
// with ERROR rather than treating a small number as failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
// Modes for CombineRgn. They reuse the numbers of the result codes above, so the two sets must not
// be mixed.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// ---- Pens, brushes, raster operations -----------------------------------------------------
#define PS_SOLID 0
// The dashed and dotted styles from here to PS_DASHDOTDOT hold only for pens one pixel wide;
// CreatePen turns a wider one solid.
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
// Keeps a wide pen inside the bounding rectangle of the shape, where other pens are centred on the
// outline and spill over by half their width.
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_PATTERN8X8 7

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

// Less one, each code is a truth table with bit index pen * 2 + screen. R2_XORPEN is 7 - 1 = 6,
// binary 0110: set where exactly one of pen and screen is set. R2_COPYPEN is 12, binary 1100: the
// pen alone decides.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
// Drawing the same shape twice in this mode restores the screen, which suits rubber-band outlines.
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// The third byte from the right is a truth table with bit index pattern * 4 + source * 2 +
// destination. 0xCC has bits 2, 3, 6 and 7 set, exactly those where the source is 1. SRCAND's 0x88
// keeps bits 3 and 7, where source and destination both are.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
// The table byte 0x55 depends on the destination alone, so this code needs neither a source nor a
// brush and can be given to PatBlt. BLACKNESS and WHITENESS need none of the three.
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Background modes for SetBkMode. OPAQUE fills the gaps behind text, hatched brushes and dashed
// pens with the background colour; TRANSPARENT leaves them alone.
#define TRANSPARENT 1
#define OPAQUE 2

// The two differ only where an outline crosses itself: in a five-pointed star drawn in one stroke,
// ALTERNATE leaves the centre empty and WINDING fills it.
#define ALTERNATE 1
#define WINDING 2

// How StretchBlt shrinks a picture: the first two combine dropped lines with AND and OR,
// COLORONCOLOR discards them, and HALFTONE averages. After choosing HALFTONE, set the brush origin
// again with SetBrushOrgEx.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// ---- Text alignment, output options -------------------------------------------------------
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Not a single bit: 6 contains TA_RIGHT's 2. Mask with TA_CENTER and compare the result, since a
// plain AND with TA_RIGHT is also true for centred text. TA_BASELINE, 24, contains TA_BOTTOM in
// the same way.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080

// ---- Fonts --------------------------------------------------------------------------------
#define LF_FACESIZE 32
// Both sizes include the terminator, so a face name in LOGFONTA has at most 31 characters.
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
// ANSI_CHARSET is 0, so a zeroed LOGFONTA asks for the ANSI set, not for the default one.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4

#define DEFAULT_PITCH 0
// Pitch takes the two low bits and the family the high four, so one of each is combined:
// FIXED_PITCH | FF_MODERN is 0x31.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE (0 << 4)
#define FF_ROMAN (1 << 4)
#define FF_SWISS (2 << 4)
#define FF_MODERN (3 << 4)
#define FF_SCRIPT (4 << 4)
#define FF_DECORATIVE (5 << 4)

// tmPitchAndFamily: TMPF_FIXED_PITCH set means the font is NOT fixed pitch, as on Windows.
#define TMPF_FIXED_PITCH 0x01
// These occupy the low half of tmPitchAndFamily; the FF_ family sits in the high half, so mask
// with 0xF0 before comparing it.
#define TMPF_VECTOR 0x02
#define TMPF_DEVICE 0x08
#define TMPF_TRUETYPE 0x04

typedef struct tagLOGFONTA {
    // The sign selects the measure: negative asks for a character height, positive for a cell
    // height that includes internal leading, and zero for a default size.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree, counter-clockwise: 900 runs text up the page.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA, LOGFONT, *LPLOGFONT;

typedef struct tagTEXTMETRICA {
    // Equals tmAscent + tmDescent and already contains tmInternalLeading. The distance from one
    // line to the next is tmHeight + tmExternalLeading.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA, TEXTMETRIC, *LPTEXTMETRIC;

// ---- Pens, brushes, palettes --------------------------------------------------------------
typedef struct tagLOGPEN {
    UINT lopnStyle;
    // A POINT although a pen has a single width: x holds the width and y is ignored.
    POINT lopnWidth;
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_ value for BS_HATCHED, a bitmap handle for BS_PATTERN,
    // unused for BS_SOLID. It is pointer-sized so that a handle fits.
    ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

// Red comes first here and blue first in RGBQUAD, so a palette cannot be copied into a DIB colour
// table as a block; move it channel by channel.
typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // Declared with one entry but sized by palNumEntries. A 256-colour palette needs
    // sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY) = 8 + 1020 = 1028 bytes.
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
// The top byte tells how to read a COLORREF: 1 for a palette index, 2 for PALETTERGB's nearest
// match, 0 for plain RGB. PALETTEINDEX(5) is 0x01000005; the cast to WORD keeps a larger or
// negative index from spilling into that byte.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))

// ---- Bitmaps and DIBs ---------------------------------------------------------------------
typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes per row with padding, so step through rows with this and not with the width. Rows
    // given to CreateBitmap are padded to 2 bytes, DIB rows to 4.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    // Distance from the start of the file to the pixels. Use it instead of adding up header sizes,
    // since a colour table or masks may lie between.
    DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    // Positive means the first row in memory is the bottom one; negative means top-down. Take the
    // absolute value before computing sizes.
    LONG biHeight;
    WORD biPlanes;
    // Gives the row size: ((biWidth * biBitCount + 31) / 32) * 4 bytes. Ten pixels at 24 bits are
    // 240 bits, so 271 / 32 = 8 and the row takes 32 bytes, two of them padding.
    WORD biBitCount;
    DWORD biCompression;
    // May be zero for BI_RGB, in which case the size is worked out from the row size and the
    // height.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero stands for the full table at 8 bits per pixel or less, so 256 entries at 8 bits and 16
    // at 4.
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER, *PBITMAPINFOHEADER;

// Stored blue, green, red, while a COLORREF has red in its lowest byte. Casting one to the other
// swaps red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

// Three bytes without padding, matching a 24-bit pixel. Rows are still padded to 4 bytes, so an
// array of these does not run straight on from one row to the next.
typedef struct tagRGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
} RGBTRIPLE;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // One entry stands for a table of varying length: with 256 colours the block is 40 + 256 * 4 =
    // 1064 bytes. A BITMAPINFO on the stack has room for a single colour.
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO, *PBITMAPINFO;

typedef struct tagDIBSECTION {
    // Comes first so that GetObjectA can serve both forms: given sizeof(BITMAP) it fills this part
    // alone, and given sizeof(DIBSECTION) it fills the whole for a bitmap made by
    // CreateDIBSection.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION, *PDIBSECTION;

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
// Three DWORD masks, for red, green and blue, stand where the colour table would begin. It is used
// with 16 and 32 bits per pixel.
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit indexes into the selected palette instead of RGBQUADs, so its
// entries are half the size.
#define DIB_PAL_COLORS 1
// Tells CreateDIBitmap to fill the new bitmap from the bits passed; without it they are ignored
// and the contents stay undefined.
#define CBM_INIT 0x04L

typedef struct _ICONINFO {
    // TRUE for an icon, FALSE for a cursor. The hotspot fields count only for a cursor; an icon's
    // hotspot is its centre.
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    // When hbmColor is null the picture is black and white and this bitmap is twice as tall, with
    // the AND mask in the upper half and the XOR mask in the lower. Halve its height to get the
    // icon's.
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
// DI_MASK and DI_IMAGE together, 1 | 2. Either one alone draws only that half of the icon.
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

// ---- Printing -----------------------------------------------------------------------------
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

typedef struct _devicemodeA {
    // A fixed array, so a longer device name is cut to fit.
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    // Bytes of private driver data that follow the structure. Copying a DEVMODE takes dmSize +
    // dmDriverExtra bytes; sizeof alone loses the driver's part.
    WORD dmDriverExtra;
    // Says which members hold settings, as DM_ bits. Setting dmOrientation without DM_ORIENTATION
    // here has no effect.
    DWORD dmFields;
    short dmOrientation;
    short dmPaperSize;
    // In tenths of a millimetre, like the width: A4 is 2970 by 2100.
    short dmPaperLength;
    short dmPaperWidth;
    short dmScale;
    short dmCopies;
    short dmDefaultSource;
    // Negative values are the DMRES_ grades; a positive one is a resolution in dots per inch.
    short dmPrintQuality;
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFlags;
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
} DEVMODEA, *PDEVMODEA, *LPDEVMODEA, DEVMODE, *PDEVMODE, *LPDEVMODE;

#define DM_SPECVERSION 0x0401
#define DM_ORIENTATION 0x00000001L
#define DM_PAPERSIZE 0x00000002L
#define DM_PAPERLENGTH 0x00000004L
#define DM_PAPERWIDTH 0x00000008L
#define DM_SCALE 0x00000010L
#define DM_COPIES 0x00000100L
#define DM_DEFAULTSOURCE 0x00000200L
#define DM_PRINTQUALITY 0x00000400L
#define DM_COLOR 0x00000800L
#define DM_DUPLEX 0x00001000L
#define DM_YRESOLUTION 0x00002000L
#define DM_COLLATE 0x00008000L
#define DM_FORMNAME 0x00010000L
#define DM_MEDIATYPE 0x02000000L
#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A3 8
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define DMPAPER_B4 12
#define DMPAPER_B5 13
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2
// The parentheses keep the minus sign with the number wherever the macro is used inside an
// expression.
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)

// Called while a document prints, with an SP_ code or 0 as its second argument. Returning TRUE
// carries on and FALSE cancels, so a cancel dialog has its messages pumped here.
typedef BOOL(CALLBACK* ABORTPROC)(HDC, int);

typedef struct _DOCINFOA {
    // Set to sizeof(DOCINFOA) before StartDocA. A null lpszOutput sends the job to the device of
    // the context, while a name there prints to that file.
    int cbSize;
    LPCSTR lpszDocName;
    LPCSTR lpszOutput;
    LPCSTR lpszDatatype;
    DWORD fwType;
} DOCINFOA, *LPDOCINFOA, DOCINFO, *LPDOCINFO;

#define SP_NOTREPORTED 0x4000
// The failures are negative and StartDocA returns a positive job number, so test for a result of 0
// or less.
#define SP_ERROR (-1)
#define SP_APPABORT (-2)
#define SP_USERABORT (-3)
#define SP_OUTOFDISK (-4)
#define SP_OUTOFMEMORY (-5)

#define NEWFRAME 1
#define ABORTDOC 2
#define NEXTBAND 3
#define SETABORTPROC 9
#define STARTDOC 10
#define ENDDOC 11
#define GETPHYSPAGESIZE 12
#define GETPRINTINGOFFSET 13
// Pass the number of another escape through Escape with this code to learn whether the driver
// handles it; zero means it does not.
#define QUERYESCSUPPORT 8
#define PASSTHROUGH 19

// ---- user32: system colours, edges, DrawText ----------------------------------------------
#define COLOR_SCROLLBAR 0
// System colour numbers start at 0, so a window class that stores one as its background brush adds
// 1; otherwise COLOR_SCROLLBAR would look like a null brush. Number 25 is not assigned here.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
// An edge is two lines, each raised or sunken, so a style takes one OUTER bit and one INNER bit.
// This mask holds both outer choices and serves to test for an outer line, not to draw one.
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// Sunken outside and raised inside, 2 | 4 = 6, which looks like a groove. EDGE_BUMP is the
// opposite, 1 | 8 = 9, a ridge.
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
// All four sides, 0xF. BF_MIDDLE is separate, so DrawEdge with BF_RECT leaves the interior
// untouched.
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// DrawEdge then shrinks the caller's rectangle to the area inside the edge, ready for the contents
// to be drawn.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

#define DT_TOP 0x00000000
// DT_LEFT and DT_TOP are zero and cannot be tested with AND: they apply when no other alignment
// bit of their direction is set.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
// Works only along with DT_SINGLELINE, as does DT_BOTTOM.
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// The tab width is then read from bits 8 to 15 of the format. Those bits are also DT_NOCLIP,
// DT_CALCRECT and others up to DT_END_ELLIPSIS, so these cannot be used with it.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures without drawing and stores the size in the rectangle. With DT_WORDBREAK the given width
// is kept and the height grows, so set the width first.
#define DT_CALCRECT 0x00000400
// Without this an ampersand vanishes and underlines the next character, so file names and user
// text generally need it.
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
// Writes the shortened text back into the caller's string, so the string must be writable and have
// room for the ellipsis. It acts only with an ellipsis flag.
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// ---- gdi32 --------------------------------------------------------------------------------
WINSIM_API HDC WINAPI CreateCompatibleDC(HDC hdc);
WINSIM_API HDC WINAPI CreateDCA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort,
                                const DEVMODEA* pdm);
WINSIM_API HDC WINAPI CreateICA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort,
                                const DEVMODEA* pdm);
WINSIM_API BOOL WINAPI DeleteDC(HDC hdc);
WINSIM_API int WINAPI SaveDC(HDC hdc);
// A positive number names a level returned by SaveDC; a negative one counts back, so -1 undoes the
// latest. Levels above the restored one are dropped too.
WINSIM_API BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
// Returns the object it replaced, which must be selected back before the new one is deleted or the
// context goes away. For a region the result is a region code and not a handle.
WINSIM_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
WINSIM_API BOOL WINAPI DeleteObject(HGDIOBJ ho);
WINSIM_API HGDIOBJ WINAPI GetStockObject(int i);
// Returns the number of bytes stored, zero on failure. c must match the kind of object: LOGFONTA
// for a font, LOGPEN for a pen, BITMAP for a bitmap.
WINSIM_API int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
#define GetObject GetObjectA
WINSIM_API DWORD WINAPI GetObjectType(HGDIOBJ h);
WINSIM_API HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
WINSIM_API int WINAPI GetDeviceCaps(HDC hdc, int index);
WINSIM_API BOOL WINAPI GdiFlush(void);

WINSIM_API int WINAPI SetMapMode(HDC hdc, int iMode);
WINSIM_API int WINAPI GetMapMode(HDC hdc);
// Converts the points in place with the mapping mode and origins in force at the call, so set
// those first.
WINSIM_API BOOL WINAPI DPtoLP(HDC hdc, LPPOINT lppt, int c);
WINSIM_API BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c);
WINSIM_API BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINSIM_API BOOL WINAPI GetViewportOrgEx(HDC hdc, LPPOINT lppoint);
WINSIM_API BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINSIM_API BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
WINSIM_API BOOL WINAPI OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINSIM_API BOOL WINAPI OffsetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
WINSIM_API BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
WINSIM_API BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
WINSIM_API BOOL WINAPI GetViewportExtEx(HDC hdc, LPSIZE lpsize);
WINSIM_API BOOL WINAPI GetWindowExtEx(HDC hdc, LPSIZE lpsize);

// The right and bottom edges lie outside: (0, 0, 10, 10) covers pixels 0 to 9 each way.
WINSIM_API HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
WINSIM_API HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
// hrgnDst must already be a valid region, and its old shape is replaced. It may be the same as a
// source. RGN_COPY reads just hrgnSrc1.
WINSIM_API int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
WINSIM_API BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
WINSIM_API int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
WINSIM_API int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
WINSIM_API BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
WINSIM_API BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect);
WINSIM_API BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2);
WINSIM_API BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
// The context takes a copy, so the caller still owns the region and may delete it afterwards. Its
// coordinates are device units, unlike those of IntersectClipRect. A null region removes the
// clipping.
WINSIM_API int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
// Returns 1 when a clipping region was copied to hrgn, 0 when there is none and -1 on error, so
// zero is not a failure.
WINSIM_API int WINAPI GetClipRgn(HDC hdc, HRGN hrgn);
WINSIM_API int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
WINSIM_API int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
WINSIM_API int WINAPI OffsetClipRgn(HDC hdc, int x, int y);
WINSIM_API int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
WINSIM_API BOOL WINAPI PtVisible(HDC hdc, int x, int y);
WINSIM_API BOOL WINAPI RectVisible(HDC hdc, const RECT* lprect);

WINSIM_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
WINSIM_API HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
// Selecting a palette does not load its colours; this call does, after SelectPalette and before
// drawing.
WINSIM_API UINT WINAPI RealizePalette(HDC hdc);
WINSIM_API COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF color);
WINSIM_API UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                                         LPPALETTEENTRY pPalEntries);

WINSIM_API HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
WINSIM_API HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen);
WINSIM_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
WINSIM_API HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
WINSIM_API HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
WINSIM_API HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
WINSIM_API BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);

WINSIM_API BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
WINSIM_API BOOL WINAPI GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
// Draws up to but not including the end point, then makes it the current position. Joined lines
// thus do not paint their shared pixel twice, which matters in XOR mode.
WINSIM_API BOOL WINAPI LineTo(HDC hdc, int x, int y);
WINSIM_API BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
// Closes the figure from the last point to the first and fills it with the current brush, by the
// fill mode; Polyline does neither.
WINSIM_API BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
// Outlines with the pen and fills with the brush, leaving out the right and bottom edges. Select
// NULL_BRUSH for an outline alone.
WINSIM_API BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
WINSIM_API BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width,
                                 int height);
WINSIM_API BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
WINSIM_API BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
WINSIM_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
WINSIM_API BOOL WINAPI SetPixelV(HDC hdc, int x, int y, COLORREF color);
WINSIM_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
WINSIM_API int WINAPI SetROP2(HDC hdc, int rop2);
WINSIM_API int WINAPI GetROP2(HDC hdc);
WINSIM_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
WINSIM_API COLORREF WINAPI GetBkColor(HDC hdc);
WINSIM_API int WINAPI SetBkMode(HDC hdc, int mode);
WINSIM_API int WINAPI GetBkMode(HDC hdc);
WINSIM_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
WINSIM_API COLORREF WINAPI GetTextColor(HDC hdc);
WINSIM_API UINT WINAPI SetTextAlign(HDC hdc, UINT align);
WINSIM_API UINT WINAPI GetTextAlign(HDC hdc);
WINSIM_API int WINAPI SetPolyFillMode(HDC hdc, int mode);
WINSIM_API int WINAPI GetPolyFillMode(HDC hdc);
WINSIM_API int WINAPI SetStretchBltMode(HDC hdc, int mode);
WINSIM_API int WINAPI GetStretchBltMode(HDC hdc);

// A new memory context holds a 1 by 1 monochrome bitmap, so passing it here gives a monochrome
// result. Pass the window's or screen's context to get colour.
WINSIM_API HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
WINSIM_API HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                       const void* lpBits);
WINSIM_API HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* pbm);
WINSIM_API HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit,
                                         const void* pjBits, const BITMAPINFO* pbmi, UINT iUsage);
// ppvBits receives memory that belongs to the bitmap and goes away with it, unless hSection was
// supplied. Call GdiFlush before touching the pixels directly, as drawing may still be queued.
WINSIM_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage,
                                           void** ppvBits, HANDLE hSection, DWORD offset);
// With lpvBits null it fills in the header only, which lets a caller learn the size before
// allocating. lpbmi needs room for the colour table too, and the bitmap must not be selected into
// a context.
WINSIM_API int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits,
                                LPBITMAPINFO lpbmi, UINT usage);
WINSIM_API int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
                                const BITMAPINFO* lpbmi, UINT ColorUse);
WINSIM_API int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc,
                                        int ySrc, UINT StartScan, UINT cLines, const void* lpvBits,
                                        const BITMAPINFO* lpbmi, UINT ColorUse);
WINSIM_API int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight,
                                    int xSrc, int ySrc, int SrcWidth, int SrcHeight,
                                    const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                                    DWORD rop);
WINSIM_API LONG WINAPI GetBitmapBits(HBITMAP hbit, LONG cb, LPVOID lpvBits);
WINSIM_API LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits);
WINSIM_API BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1,
                              DWORD rop);
// Width or height of opposite sign in source and destination mirrors the picture along that axis.
WINSIM_API BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest,
                                  HDC hdcSrc, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);

// The arguments are the fields of LOGFONTA in the same order, passed one by one.
// CreateFontIndirectA takes them as a structure, which is easier when changing one property of an
// existing font.
WINSIM_API HFONT WINAPI CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation,
                                    int cWeight, DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut,
                                    DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                                    DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);
#define CreateFont CreateFontA
WINSIM_API HFONT WINAPI CreateFontIndirectA(const LOGFONTA* lplf);
#define CreateFontIndirect CreateFontIndirectA
WINSIM_API BOOL WINAPI GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
#define GetTextMetrics GetTextMetricsA
WINSIM_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
#define GetTextExtentPoint32 GetTextExtentPoint32A
WINSIM_API BOOL WINAPI GetTextExtentPointA(HDC hdc, LPCSTR lpString, int c, LPSIZE lpsz);
#define GetTextExtentPoint GetTextExtentPointA
// lpnFit receives how many characters fit in nMaxExtent. lpnDx receives running totals, not single
// widths, so with characters 5, 7 and 6 wide it holds 5, 12 and 18.
WINSIM_API BOOL WINAPI GetTextExtentExPointA(HDC hdc, LPCSTR lpszString, int cchString,
                                             int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                                             LPSIZE lpSize);
#define GetTextExtentExPoint GetTextExtentExPointA
WINSIM_API int WINAPI GetTextFaceA(HDC hdc, int c, LPSTR lpName);
#define GetTextFace GetTextFaceA
// Both ends are included, so the buffer needs iLast - iFirst + 1 integers: 95 for 32 to 126.
WINSIM_API BOOL WINAPI GetCharWidthA(HDC hdc, UINT iFirst, UINT iLast, LPINT lpBuffer);
#define GetCharWidth GetCharWidthA
#define GetCharWidth32A GetCharWidthA
WINSIM_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
#define TextOut TextOutA
// lpDx, when given, sets the distance from each character to the next and needs c entries. An
// empty string with ETO_OPAQUE fills lprect with the background colour.
WINSIM_API BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect,
                                   LPCSTR lpString, UINT c, const INT* lpDx);
#define ExtTextOut ExtTextOutA

// Opens the sequence StartDocA, then StartPage, drawing and EndPage for each page, then EndDoc.
// Install the abort procedure before this call.
WINSIM_API int WINAPI StartDocA(HDC hdc, const DOCINFOA* lpdi);
#define StartDoc StartDocA
WINSIM_API int WINAPI EndDoc(HDC hdc);
WINSIM_API int WINAPI StartPage(HDC hdc);
WINSIM_API int WINAPI EndPage(HDC hdc);
// Ends the job and discards it, in place of EndDoc rather than before it.
WINSIM_API int WINAPI AbortDoc(HDC hdc);
WINSIM_API int WINAPI SetAbortProc(HDC hdc, ABORTPROC proc);
WINSIM_API int WINAPI Escape(HDC hdc, int iEscape, int cjIn, LPCSTR pvIn, LPVOID pvOut);

// ---- user32 drawing -----------------------------------------------------------------------
WINSIM_API int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
WINSIM_API int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
WINSIM_API BOOL WINAPI InvertRect(HDC hDC, const RECT* lprc);
// Draws by XOR, so a second call with the same rectangle removes it. Calls must be paired exactly
// or traces stay on the screen.
WINSIM_API BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc);
// Returns the height of the text. A cchText of -1 means that the string is zero-terminated.
WINSIM_API int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
#define DrawText DrawTextA

typedef struct tagDRAWTEXTPARAMS {
    // Must hold sizeof(DRAWTEXTPARAMS) before the call; uiLengthDrawn is the output, the number of
    // characters handled.
    UINT cbSize;
    int iTabLength;    // in average character widths
    int iLeftMargin;   // in average character widths
    int iRightMargin;  // in average character widths
    UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;
WINSIM_API int WINAPI DrawTextExA(HDC hdc, LPSTR lpchText, int cchText, LPRECT lprc, UINT format,
                                  LPDRAWTEXTPARAMS lpdtp);
#define DrawTextEx DrawTextExA
WINSIM_API BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
WINSIM_API BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth,
                                  int cyWidth, UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw,
                                  UINT diFlags);
WINSIM_API HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
// Creates fresh copies of both bitmaps for the caller, who must delete hbmMask and hbmColor each
// time, or the handles leak.
WINSIM_API BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
WINSIM_API BOOL WINAPI DestroyIcon(HICON hIcon);
WINSIM_API HICON WINAPI CopyIcon(HICON hIcon);
WINSIM_API DWORD WINAPI GetSysColor(int nIndex);
// The brush belongs to the system and is shared, so it must not be passed to DeleteObject.
WINSIM_API HBRUSH WINAPI GetSysColorBrush(int nIndex);
WINSIM_API BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
WINSIM_API BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
WINSIM_API BOOL WINAPI SetRectEmpty(LPRECT lprc);
WINSIM_API BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
// Moves each side, so the width changes by twice dx: 0 to 10 inflated by 2 becomes -2 to 12.
// Negative amounts shrink.
WINSIM_API BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
WINSIM_API BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
WINSIM_API BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// The result must be a rectangle, so something is cut off only where the second one spans the
// first completely in one direction. Cutting out a corner leaves lprcSrc1 unchanged.
WINSIM_API BOOL WINAPI SubtractRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
// Left and top are inside, right and bottom outside, so two adjoining rectangles never both
// contain a point.
WINSIM_API BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
WINSIM_API BOOL WINAPI IsRectEmpty(const RECT* lprc);
WINSIM_API BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
WINSIM_API BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);

// Windows, messages, timers and the rest of the window manager.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#ifndef ERROR_CONTROL_ID_NOT_FOUND
// Defined just when an earlier header has not supplied it, so the two definitions cannot clash.
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#endif

// A window procedure returns the message's own result. DLGPROC further down takes the same four
// arguments but returns whether the message was handled, so a cast from one to the other compiles
// and then yields wrong answers.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
// Called for one window at a time with the caller's LPARAM passed through. Returning FALSE ends
// the enumeration early.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// ------------------------------------------------------------------------------ messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
// Arrives while the child windows still exist. WM_NCDESTROY follows as the window's last message,
// so data that later messages may need is best freed there.
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
// Not stored in the queue like a posted message: it is produced while the window has an update
// region and nothing more urgent waits. A procedure that neither calls BeginPaint nor validates
// the region gets it again and again.
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_QUERYOPEN 0x0013
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
// One number under two names, so a switch can hold a case for just one of them.
#define WM_SETTINGCHANGE WM_WININICHANGE
#define WM_DEVMODECHANGE 0x001B
#define WM_ACTIVATEAPP 0x001C
#define WM_FONTCHANGE 0x001D
#define WM_TIMECHANGE 0x001E
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_PAINTICON 0x0026
#define WM_ICONERASEBKGND 0x0027
#define WM_NEXTDLGCTL 0x0028
#define WM_SPOOLERSTATUS 0x002A
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_POWER 0x0048
// lParam points to a COPYDATASTRUCT that is valid during the call alone, so this must be sent and
// not posted, and the receiver copies what it wants to keep.
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_INPUTLANGCHANGEREQUEST 0x0050
#define WM_INPUTLANGCHANGE 0x0051
#define WM_HELP 0x0053
#define WM_USERCHANGED 0x0054
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
// A lower bound for the min and max filters of GetMessageA and PeekMessageA, paired with
// WM_KEYLAST. It equals WM_KEYDOWN and is no message of its own.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
// The low word of wParam is the id, the high word a code: 0 from a menu, 1 from an accelerator, or
// a control's BN_, EN_, LBN_ or CBN_ value. BN_CLICKED is 0 as well, so the control's window
// handle in lParam is what tells a button from a menu.
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
// Seven consecutive numbers, 0x0132 to 0x0138, one per kind of window. The handler may set colours
// on the DC in wParam and returns a brush for the background; that brush stays the handler's to
// delete.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The high word of wParam is a signed distance, 120 for one notch, and lParam holds screen
// co-ordinates, where WM_MOUSEMOVE has client ones.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_HOTKEY 0x0312
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
// Private numbers begin at WM_USER for messages within one window class and at WM_APP for those of
// an application. System classes use the WM_USER range too, as DM_GETDEFID does with WM_USER + 0,
// so sending such a number to the wrong class triggers something else.
#define WM_APP 0x8000
#define WM_USER 0x0400

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// WM_POWERBROADCAST
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMECRITICAL 0x0006
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012

// WM_ENDSESSION lParam
#define ENDSESSION_LOGOFF 0x80000000

// WM_SYSCOMMAND
#define SC_SIZE 0xF000
// The system keeps the low four bits of wParam for itself, so mask before comparing: 0xF012 &
// 0xFFF0 gives 0xF010, SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120

// ------------------------------------------------------------------------------- styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Two bits under one name, WS_BORDER and WS_DLGFRAME. Test for a caption with (style & WS_CAPTION)
// == WS_CAPTION, since a window with a plain border also gives a nonzero result.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP are meant for controls and share their bits with WS_MINIMIZEBOX and
// WS_MAXIMIZEBOX, so 0x00020000 starts a group on a control but adds a button to a captioned
// window.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Comes to 0x00CF0000. WS_OVERLAPPED is 0 and adds nothing, which is also why no bit test finds an
// overlapped window: it shows by the absence of WS_POPUP and WS_CHILD.
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_LEFT 0x00000000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LTRREADING 0x00000000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_RIGHTSCROLLBAR 0x00000000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOINHERITLAYOUT 0x00100000L
#define WS_EX_LAYOUTRTL 0x00400000L
#define WS_EX_COMPOSITED 0x02000000L
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The lowest int, out of the way of real co-ordinates. As x it lets the system place an overlapped
// window and as width it lets the system size it; y or height then no longer decides.
#define CW_USEDEFAULT ((int)0x80000000)

// ------------------------------------------------------------------------ special windows
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_DESKTOP ((HWND)0)
// The same null handle as HWND_DESKTOP; the parameter it is passed to decides the meaning. As
// insert_after of SetWindowPos it puts the window on top.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

// ShowWindow
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11
#define SW_MAX 11

// SetWindowPos
#define SWP_NOSIZE 0x0001
// The NO flags name arguments to ignore, so flags of 0 change size, position, z-order and
// activation together. To make a new frame style take effect and nothing else, combine NOSIZE,
// NOMOVE, NOZORDER and FRAMECHANGED, 0x0027.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

// GetWindow
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

// GetWindowLong
#define GWL_WNDPROC (-4)
// Negative indexes pick values the window manager keeps itself; indexes from 0 up are byte offsets
// into the cbWndExtra bytes of the window.
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8
// Byte offsets into a dialog's extra storage, 8 apart so that a 64-bit result and a 64-bit
// procedure pointer fit; the DWL_ offsets above are 4 apart. A private dialog class reserves
// DLGWINDOWEXTRA bytes and puts its own data behind them.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

// GetClassLong
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCL_HICONSM (-34)
#define GCLP_HICON GCL_HICON
#define GCLP_HICONSM GCL_HICONSM

// PeekMessage
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Queue status
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
// The combined masks come to 0x06 for QS_MOUSE, 0x07 for QS_INPUT, 0xBF for QS_ALLEVENTS and 0xFF
// for QS_ALLINPUT. The last two differ in QS_SENDMESSAGE alone; a wait without that bit is not
// woken by another thread's SendMessage.
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
// Lets input that was already looked at but left in the queue end the wait. Without it such input
// no longer counts as new and the thread can sleep on top of it.
#define MWMO_INPUTAVAILABLE 0x0004

// SendMessageTimeout
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008

// InSendMessageEx
#define ISMEX_NOSEND 0x00000000
#define ISMEX_SEND 0x00000001
#define ISMEX_NOTIFY 0x00000002
#define ISMEX_CALLBACK 0x00000004
// Joined to ISMEX_SEND once ReplyMessage has been called, so a sender is still blocked when
// (result & (ISMEX_REPLIED | ISMEX_SEND)) == ISMEX_SEND.
#define ISMEX_REPLIED 0x00000008

// ------------------------------------------------------------------------- system metrics
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_DBCSENABLED 42
#define SM_CMOUSEBUTTONS 43
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_SECURE 44
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXMINSPACING 47
#define SM_CYMINSPACING 48
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXSMSIZE 52
#define SM_CYSMSIZE 53
#define SM_CXMENUSIZE 54
#define SM_CYMENUSIZE 55
#define SM_ARRANGE 56
#define SM_CXMINIMIZED 57
#define SM_CYMINIMIZED 58
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_NETWORK 63
#define SM_CLEANBOOT 67
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_SHOWSOUNDS 70
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_SLOWMACHINE 73
#define SM_MIDEASTENABLED 74
#define SM_MOUSEWHEELPRESENT 75
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_REMOTESESSION 0x1000

#define SPI_GETWORKAREA 0x0030
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002

// ------------------------------------------------------------------------------- records
typedef struct tagMSG {
    // Null for a message posted to the thread instead of a window. DispatchMessageA then has no
    // procedure to call, so the message loop has to handle it itself.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    // Where the cursor was, in screen co-ordinates, when the message was posted, which can differ
    // from what GetCursorPos says now.
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Either a brush handle or a system colour index plus 1. The added 1 keeps colour 0 apart from
    // null, which means that the class erases no background.
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA, WNDCLASS, *LPWNDCLASS;

// WNDCLASSA with a size in front and a small icon at the end. cbSize must be sizeof(WNDCLASSEXA)
// before the call; a null hIconSm has the small icon taken from hIcon.
typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA, WNDCLASSEX, *LPWNDCLASSEX;

// What lParam points to in WM_NCCREATE and WM_CREATE. Size and position stand in the reverse of
// CreateWindowExA's argument order, cy before cx and y before x, so go by field name.
typedef struct tagCREATESTRUCTA {
    // The last argument of CreateWindowExA, passed through unchanged. It is the way to bring an
    // object's address to WM_NCCREATE, where it can be stored under GWLP_USERDATA.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA, CREATESTRUCT, *LPCREATESTRUCT;

typedef struct tagCOPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// In WM_WINDOWPOSCHANGING a handler may edit these fields to alter the change before it happens;
// in WM_WINDOWPOSCHANGED they merely report it. With SWP_NOMOVE or SWP_NOSIZE in flags the
// matching numbers carry no meaning.
typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// Set length before either call. rcNormalPosition is the restored rectangle even while the window
// is minimised or maximised, which makes it the one to save between runs, where GetWindowRect
// would give the current state.
typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

// The head of larger notification records such as OFNOTIFYA, which must keep it as their first
// member: WM_NOTIFY passes an NMHDR pointer, and the handler casts it to the larger type after
// looking at code.
typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// ------------------------------------------------------------------------- window classes
WINSIM_API ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
WINSIM_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
WINSIM_API BOOL WINAPI UnregisterClassA(LPCSTR class_name, HINSTANCE instance);
WINSIM_API BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR class_name, LPWNDCLASSA wc);
WINSIM_API BOOL WINAPI GetClassInfoExA(HINSTANCE instance, LPCSTR class_name, LPWNDCLASSEXA wc);
WINSIM_API int WINAPI GetClassNameA(HWND hwnd, LPSTR name, int size);
WINSIM_API DWORD WINAPI GetClassLongA(HWND hwnd, int index);
WINSIM_API ULONG_PTR WINAPI GetClassLongPtrA(HWND hwnd, int index);
WINSIM_API DWORD WINAPI SetClassLongA(HWND hwnd, int index, LONG value);
WINSIM_API ULONG_PTR WINAPI SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);

// -------------------------------------------------------------------------------- windows
WINSIM_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param);
// A macro and not a function: it supplies 0 as the extended style and passes the rest on in order.
// CreateWindow reaches it through a second macro, so neither name can be used as a function
// address.
#define CreateWindowA(c, t, s, x, y, w, h, p, m, i, l) CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, l)
#define CreateWindow CreateWindowA
#define CreateWindowEx CreateWindowExA
WINSIM_API BOOL WINAPI DestroyWindow(HWND hwnd);
WINSIM_API LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Needed when a window is subclassed: the old GWLP_WNDPROC value may be a special handle instead
// of a real address, so it is handed to this call and not called directly.
WINSIM_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
WINSIM_API BOOL WINAPI IsWindow(HWND hwnd);
WINSIM_API BOOL WINAPI IsWindowVisible(HWND hwnd);
WINSIM_API BOOL WINAPI IsWindowEnabled(HWND hwnd);
WINSIM_API BOOL WINAPI IsIconic(HWND hwnd);
WINSIM_API BOOL WINAPI IsZoomed(HWND hwnd);
WINSIM_API BOOL WINAPI IsChild(HWND parent, HWND hwnd);
// The result tells the former state, nonzero if the window was disabled before, and not whether
// the call worked. ShowWindow likewise returns whether the window was visible before.
WINSIM_API BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable);
WINSIM_API BOOL WINAPI ShowWindow(HWND hwnd, int cmd);
WINSIM_API BOOL WINAPI ShowWindowAsync(HWND hwnd, int cmd);
WINSIM_API BOOL WINAPI SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
WINSIM_API BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
WINSIM_API BOOL WINAPI BringWindowToTop(HWND hwnd);
WINSIM_API BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
// Left and top are 0, so right and bottom are the width and height, while GetWindowRect gives
// screen co-ordinates.
WINSIM_API BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
WINSIM_API BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
WINSIM_API BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD ex_style);
WINSIM_API BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
WINSIM_API BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
// A RECT can be passed as two points with count 2. A null from or to stands for the screen, and
// the returned offsets can be 0 for a valid mapping.
WINSIM_API int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
WINSIM_API BOOL WINAPI GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
WINSIM_API BOOL WINAPI SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
WINSIM_API BOOL WINAPI SetForegroundWindow(HWND hwnd);
WINSIM_API HWND WINAPI GetForegroundWindow(void);
WINSIM_API HWND WINAPI SetActiveWindow(HWND hwnd);
WINSIM_API HWND WINAPI GetActiveWindow(void);
WINSIM_API HWND WINAPI SetFocus(HWND hwnd);
WINSIM_API HWND WINAPI GetFocus(void);
WINSIM_API HWND WINAPI SetCapture(HWND hwnd);
WINSIM_API HWND WINAPI GetCapture(void);
WINSIM_API BOOL WINAPI ReleaseCapture(void);
WINSIM_API int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int size);
// Leaves out the terminator and may exceed the real length, so use it plus 1 to size a buffer and
// take the true length from GetWindowTextA.
WINSIM_API int WINAPI GetWindowTextLengthA(HWND hwnd);
WINSIM_API BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
WINSIM_API LONG WINAPI GetWindowLongA(HWND hwnd, int index);
WINSIM_API LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
// The pointer-wide form. The 32-bit LONG of GetWindowLongA would cut off the upper half of a
// 64-bit procedure address or object pointer.
WINSIM_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
// Returns the former value, and 0 may be a real one or a failure; to tell them apart, clear the
// last error before the call and look at it afterwards.
WINSIM_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
WINSIM_API WORD WINAPI GetWindowWord(HWND hwnd, int index);
// Gives a child its parent but a popup its owner; GetAncestor with GA_PARENT leaves owners out.
WINSIM_API HWND WINAPI GetParent(HWND hwnd);
WINSIM_API HWND WINAPI SetParent(HWND child, HWND parent);
WINSIM_API HWND WINAPI GetWindow(HWND hwnd, UINT cmd);
WINSIM_API HWND WINAPI GetTopWindow(HWND hwnd);
WINSIM_API HWND WINAPI GetDesktopWindow(void);
WINSIM_API HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
WINSIM_API BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lparam);
WINSIM_API BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lparam);
WINSIM_API BOOL WINAPI EnumThreadWindows(DWORD thread_id, WNDENUMPROC proc, LPARAM lparam);
WINSIM_API HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR title);
// The search starts behind after, so feeding each result back in walks through the matches. A null
// class_name or title matches anything.
WINSIM_API HWND WINAPI FindWindowExA(HWND parent, HWND after, LPCSTR class_name, LPCSTR title);
WINSIM_API DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD process_id);
WINSIM_API HWND WINAPI GetDlgItem(HWND dialog, int id);
WINSIM_API int WINAPI GetDlgCtrlID(HWND hwnd);
WINSIM_API int WINAPI GetSystemMetrics(int index);
WINSIM_API BOOL WINAPI SystemParametersInfoA(UINT action, UINT param, PVOID data, UINT win_ini);
WINSIM_API BOOL WINAPI GetCursorPos(LPPOINT point);
WINSIM_API BOOL WINAPI SetCursorPos(int x, int y);
WINSIM_API HWND WINAPI WindowFromPoint(POINT point);
// The child of parent whose rectangle holds point (parent client co-ordinates), the parent when
// no child does, NULL when the point lies outside the parent. Hidden and disabled children
// count unless the Ex flags skip them.
#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004
WINSIM_API HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point);
WINSIM_API HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
WINSIM_API BOOL WINAPI LockSetForegroundWindow(UINT code);
WINSIM_API BOOL WINAPI AllowSetForegroundWindow(DWORD process_id);

// ------------------------------------------------------------------------------- messages
WINSIM_API LRESULT WINAPI SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The message's own result goes through the result pointer; the return value just tells whether
// the call succeeded. With HWND_BROADCAST the timeout counts per window, so five silent windows at
// 1000 ms can take five seconds.
WINSIM_API LRESULT WINAPI SendMessageTimeoutA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT flags,
                                              UINT timeout, PDWORD_PTR result);
WINSIM_API BOOL WINAPI SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
WINSIM_API BOOL WINAPI PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
WINSIM_API BOOL WINAPI PostThreadMessageA(DWORD thread_id, UINT msg, WPARAM wparam, LPARAM lparam);
WINSIM_API void WINAPI PostQuitMessage(int exit_code);
// Three outcomes in spite of BOOL: nonzero for a message, 0 for WM_QUIT and -1 for a failure such
// as a bad hwnd. A loop that tests for nonzero keeps running on -1, so compare with > 0.
WINSIM_API BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max);
// Comes back with FALSE at once when nothing matches. It can hand out WM_QUIT like another
// message, so the loop has to look for it, and PM_REMOVE does not take a WM_PAINT away while its
// update region remains.
WINSIM_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT remove);
WINSIM_API BOOL WINAPI TranslateMessage(const MSG* msg);
WINSIM_API LRESULT WINAPI DispatchMessageA(const MSG* msg);
WINSIM_API BOOL WINAPI ReplyMessage(LRESULT result);
WINSIM_API BOOL WINAPI InSendMessage(void);
WINSIM_API DWORD WINAPI InSendMessageEx(LPVOID reserved);
WINSIM_API BOOL WINAPI WaitMessage(void);
// Returns WAIT_OBJECT_0 + count for input: with two handles, 0 and 1 are the handles and 2 means
// messages. Empty the queue after that, because the next wait counts newer input alone. With
// wait_all set, the handles and input must both be ready.
WINSIM_API DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD timeout,
                                                  DWORD wake_mask);
WINSIM_API DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD timeout,
                                                    DWORD wake_mask, DWORD flags);
WINSIM_API DWORD WINAPI GetQueueStatus(UINT flags);
WINSIM_API LONG WINAPI GetMessageTime(void);
// Low word x, high word y, both signed: a monitor left of the primary gives negative x, which is
// lost if the word is widened without its sign.
WINSIM_API DWORD WINAPI GetMessagePos(void);
// The same string gives the same number, between 0xC000 and 0xFFFF, to different programs. The
// number is known at run time alone, so it is compared with if and cannot be a case label.
WINSIM_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);
// With a null hwnd the id argument is ignored and the returned id is the one KillTimer needs. With
// a window, an existing timer of that id is replaced.
WINSIM_API UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
WINSIM_API BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id);
#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// Plain text replacement: a C++ method called SendMessage or GetMessage is renamed as well, so its
// declaration and its callers must both be compiled with these macros or both without.
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define DefWindowProc DefWindowProcA
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define FindWindow FindWindowA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA

// =====================================================================================
// Dialogs, menus, controls, keyboard and mouse input, message boxes (user interface area)
// =====================================================================================

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// ---- virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key. Letters and digits have no names here because their key codes are the characters
// 'A' to 'Z' and '0' to '9'.
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// The function keys run without a gap, so key n is VK_F1 + n - 1: F12 is 0x70 + 11, 0x7B.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_F16 0x7F
#define VK_F17 0x80
#define VK_F18 0x81
#define VK_F19 0x82
#define VK_F20 0x83
#define VK_F21 0x84
#define VK_F22 0x85
#define VK_F23 0x86
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5

// Mouse message wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// The high bit means down, so a pressed key gives a negative SHORT; the low bit is the toggle
// state of keys such as VK_CAPITAL. The answer matches the messages taken from the queue so far,
// while GetAsyncKeyState reads the key as it is now.
WINSIM_API SHORT WINAPI GetKeyState(int virtual_key);
WINSIM_API SHORT WINAPI GetAsyncKeyState(int virtual_key);
WINSIM_API BOOL WINAPI GetKeyboardState(PBYTE state);
WINSIM_API UINT WINAPI MapVirtualKeyA(UINT code, UINT map_type);
// Low byte the key, high byte the shift state: 'A' gives 0x0141 on a US layout, Shift with key
// 0x41. If no key makes the character, both bytes are -1.
WINSIM_API SHORT WINAPI VkKeyScanA(CHAR ch);

// ---- dialog manager
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDC_STATIC (-1)

#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// Found in the high word of a DM_GETDEFID result when the low word holds a default button's id; a
// result of 0 means there is none.
#define DC_HASDEFID 0x534B

// 0x8002 is 32770, the predefined dialog class, named by a number in the low word of a pointer.
// MAKEINTATOM may stand on the next line because it is expanded where WC_DIALOG is used.
#define WC_DIALOG (MAKEINTATOM(0x8002))
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define DLGWINDOWEXTRA 48

// WM_GETDLGCODE results
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// The fixed head of a template in memory, 18 bytes of fields. The menu, class and title follow
// right behind cy at offset 18, and then cdit control entries. Positions and sizes are in dialog
// units and not pixels.
typedef struct {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;
typedef LPCDLGTEMPLATEA LPCDLGTEMPLATE;

// Runs its own message loop and returns when the procedure calls EndDialog, with the value given
// there. As -1 reports a failure to create the dialog, it is a poor choice for EndDialog.
WINSIM_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                                          LPARAM param);
WINSIM_API INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner,
                                                  DLGPROC proc, LPARAM param);
// Modeless: returns the window at once, so the caller's loop must pass messages to
// IsDialogMessageA, and the dialog ends with DestroyWindow, not EndDialog.
WINSIM_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                                          LPARAM param);
WINSIM_API HWND WINAPI CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner,
                                                  DLGPROC proc, LPARAM param);
#define DialogBoxA(i, t, o, p) DialogBoxParamA(i, t, o, p, 0)
#define DialogBox DialogBoxA
#define DialogBoxParam DialogBoxParamA
#define CreateDialogA(i, t, o, p) CreateDialogParamA(i, t, o, p, 0)
#define CreateDialog CreateDialogA
#define CreateDialogParam CreateDialogParamA
// Marks the modal dialog as finished; the window goes away after the dialog procedure returns, so
// the code behind this call still runs.
WINSIM_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
// For the window procedure of a private dialog class. A dialog procedure must not call it, because
// it calls the dialog procedure in turn and would recurse.
WINSIM_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
// Nonzero means the message has been dealt with, and the loop must then skip TranslateMessage and
// DispatchMessageA, or it would be processed twice.
WINSIM_API BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg);
#define IsDialogMessage IsDialogMessageA
WINSIM_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WINSIM_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
WINSIM_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// Returns 0 for the text 0 as well as for text that is no number; translated tells the two apart.
WINSIM_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
WINSIM_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
WINSIM_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
WINSIM_API BOOL WINAPI CheckRadioButton(HWND dialog, int first, int last, int check);
WINSIM_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
#define SetDlgItemText SetDlgItemTextA
#define GetDlgItemText GetDlgItemTextA
#define SendDlgItemMessage SendDlgItemMessageA
WINSIM_API HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
WINSIM_API HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
WINSIM_API LONG WINAPI GetDialogBaseUnits(void);
// Turns dialog units into pixels: a quarter of the font's average width across, an eighth of its
// height down. With an 8 by 16 font, 50 by 14 units become 100 by 28.
WINSIM_API BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);

// WM_HELP
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
typedef struct tagHELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    // A window or a menu handle, as iContextType says, so check that field before casting.
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
} HELPINFO, *LPHELPINFO;

// ---- message boxes
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_USERICON 0x00000080L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
// The type argument is split into fields of numbers, to be masked and then compared. 0x124 gives
// 0x4 under MB_TYPEMASK (MB_YESNO), 0x20 under MB_ICONMASK (MB_ICONQUESTION) and 0x100 under
// MB_DEFMASK (MB_DEFBUTTON2). Testing single bits fails, since MB_ICONEXCLAMATION 0x30 holds the
// bits of two other icons.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L
WINSIM_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
WINSIM_API int WINAPI MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);
#define MessageBox MessageBoxA
WINSIM_API BOOL WINAPI MessageBeep(UINT type);

// FlashWindowEx
#define FLASHW_STOP 0
#define FLASHW_CAPTION 0x00000001
#define FLASHW_TRAY 0x00000002
#define FLASHW_ALL (FLASHW_CAPTION | FLASHW_TRAY)
#define FLASHW_TIMER 0x00000004
// Contains the bit of FLASHW_TIMER, so compare both bits when telling them apart.
#define FLASHW_TIMERNOFG 0x0000000C
typedef struct {
    UINT cbSize;
    HWND hwnd;
    DWORD dwFlags;
    UINT uCount;
    DWORD dwTimeout;
} FLASHWINFO, *PFLASHWINFO;
WINSIM_API BOOL WINAPI FlashWindowEx(PFLASHWINFO info);
WINSIM_API BOOL WINAPI FlashWindow(HWND hwnd, BOOL invert);

// WinHelp
#define HELP_CONTEXT 0x0001L
#define HELP_QUIT 0x0002L
#define HELP_INDEX 0x0003L
#define HELP_CONTENTS 0x0003L
#define HELP_HELPONHELP 0x0004L
#define HELP_SETINDEX 0x0005L
#define HELP_SETCONTENTS 0x0005L
#define HELP_CONTEXTPOPUP 0x0008L
#define HELP_FORCEFILE 0x0009L
#define HELP_KEY 0x0101L
#define HELP_COMMAND 0x0102L
#define HELP_PARTIALKEY 0x0105L
#define HELP_MULTIKEY 0x0201L
#define HELP_SETWINPOS 0x0203L
#define HELP_CONTEXTMENU 0x000a
#define HELP_FINDER 0x000b
#define HELP_WM_HELP 0x000c
#define HELP_SETPOPUP_POS 0x000d
WINSIM_API BOOL WINAPI WinHelpA(HWND hwnd, LPCSTR help_file, UINT command, ULONG_PTR data);
#define WinHelp WinHelpA

// ---- menus
#define MF_INSERT 0x00000000L
// Several names share a bit and the call decides the meaning: 0x80 is MF_CHANGE, MF_HILITE and
// MF_END, 0x100 is MF_APPEND and MF_OWNERDRAW. MF_BYCOMMAND is 0, so a position given without
// MF_BYPOSITION is taken as an item id.
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_SYSMENU 0x00002000L
#define MF_HELP 0x00004000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L
#define MF_END 0x00000080L
#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
// Two bits, MF_GRAYED and MF_DISABLED, so this state both looks and acts disabled.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

// Set cbSize, and in fMask name the fields that count; the others are neither read nor filled.
// MIIM_TYPE is the older way to reach type and text together, while MIIM_FTYPE, MIIM_STRING and
// MIIM_BITMAP split it up.
typedef struct tagMENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    // For reading text, first ask with dwTypeData null to get the length, then add 1 for the
    // terminator and ask again with a buffer. "File" reports 4 and needs cch 5. Set cch anew
    // before each query, as the call overwrites it.
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOA, *LPMENUITEMINFOA, MENUITEMINFO;
typedef const MENUITEMINFOA* LPCMENUITEMINFOA;

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
// Makes the tracking call return the chosen item's id, 0 for none, through its BOOL result, so
// keep it as a number and do not compare it with TRUE.
#define TPM_RETURNCMD 0x0100L
#define TPM_RECURSE 0x0001L
typedef struct tagTPMPARAMS {
    UINT cbSize;
    RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;

WINSIM_API HMENU WINAPI CreateMenu(void);
WINSIM_API HMENU WINAPI CreatePopupMenu(void);
// Takes the submenus along. A menu set on a window is destroyed with that window, but one replaced
// through SetMenu is left to the caller.
WINSIM_API BOOL WINAPI DestroyMenu(HMENU menu);
WINSIM_API HMENU WINAPI LoadMenuA(HINSTANCE instance, LPCSTR name);
WINSIM_API HMENU WINAPI LoadMenuIndirectA(const void* menu_template);
WINSIM_API BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item);
WINSIM_API BOOL WINAPI InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item);
WINSIM_API BOOL WINAPI ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR item);
WINSIM_API BOOL WINAPI InsertMenuItemA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
WINSIM_API BOOL WINAPI GetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPMENUITEMINFOA info);
WINSIM_API BOOL WINAPI SetMenuItemInfoA(HMENU menu, UINT item, BOOL by_position, LPCMENUITEMINFOA info);
WINSIM_API BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags);
// Detaches a submenu and leaves it alive for reuse, so the caller must keep its handle; DeleteMenu
// destroys the submenu as well.
WINSIM_API BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags);
WINSIM_API HMENU WINAPI GetMenu(HWND hwnd);
WINSIM_API BOOL WINAPI SetMenu(HWND hwnd, HMENU menu);
WINSIM_API HMENU WINAPI GetSubMenu(HMENU menu, int position);
WINSIM_API HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert);
WINSIM_API int WINAPI GetMenuItemCount(HMENU menu);
// -1 as a UINT, 0xFFFFFFFF, for an item that opens a submenu; use GetSubMenu for those.
WINSIM_API UINT WINAPI GetMenuItemID(HMENU menu, int position);
WINSIM_API int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
WINSIM_API UINT WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable);
WINSIM_API DWORD WINAPI CheckMenuItem(HMENU menu, UINT item, UINT check);
WINSIM_API BOOL WINAPI CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
WINSIM_API UINT WINAPI GetMenuState(HMENU menu, UINT item, UINT flags);
WINSIM_API BOOL WINAPI SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position);
WINSIM_API UINT WINAPI GetMenuDefaultItem(HMENU menu, UINT by_position, UINT flags);
WINSIM_API BOOL WINAPI IsMenu(HMENU menu);
WINSIM_API BOOL WINAPI DrawMenuBar(HWND hwnd);
WINSIM_API BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                                      const RECT* rect);
WINSIM_API BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
WINSIM_API BOOL WINAPI EndMenu(void);
#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define LoadMenu LoadMenuA
#define GetMenuString GetMenuStringA

// ---- accelerators
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
// fVirt holds the F flags. With FVIRTKEY set, key is a virtual key; without it, key is a character
// code. A padding byte follows fVirt, which puts key at offset 2 and cmd at 4.
typedef struct tagACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;
WINSIM_API HACCEL WINAPI LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
WINSIM_API HACCEL WINAPI CreateAcceleratorTableA(LPACCEL entries, int count);
WINSIM_API BOOL WINAPI DestroyAcceleratorTable(HACCEL table);
WINSIM_API int WINAPI CopyAcceleratorTableA(HACCEL table, LPACCEL entries, int count);
// Called in the loop before TranslateMessage. Nonzero means the command was already sent and the
// message must not be dispatched as well.
WINSIM_API int WINAPI TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);
#define LoadAccelerators LoadAcceleratorsA
#define TranslateAccelerator TranslateAcceleratorA

// ---- icons, cursors, images from resources
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
// IDC_ARROW and IDI_APPLICATION are both 32512: cursors and icons are separate resource types, so
// the function called picks the right one. Such predefined images are loaded with a null instance.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_COPYRETURNORG 0x00000004
#define LR_COPYDELETEORG 0x00000008
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_VGACOLOR 0x00000080
#define LR_LOADMAP3DCOLORS 0x00001000
#define LR_CREATEDIBSECTION 0x00002000
// A shared image belongs to the system and must not be destroyed by the caller; one loaded without
// this flag is the caller's to free.
#define LR_SHARED 0x00008000
WINSIM_API HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
WINSIM_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
WINSIM_API HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name);
WINSIM_API HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags);
WINSIM_API HCURSOR WINAPI SetCursor(HCURSOR cursor);
WINSIM_API BOOL WINAPI DestroyCursor(HCURSOR cursor);
#define LoadIcon LoadIconA
#define LoadCursor LoadCursorA
#define LoadBitmap LoadBitmapA
#define LoadImage LoadImageA

// ---- BUTTON
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// The button kinds are numbers in the low four bits, so mask and compare: BS_AUTOCHECKBOX 3 holds
// the bits of BS_DEFPUSHBUTTON 1 and BS_CHECKBOX 2. The AUTO kinds change their own check mark on
// a click, the others leave it to the parent.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_RIGHTBUTTON BS_LEFTTEXT
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Both the left and the right bit, as BS_VCENTER is top and bottom, so a test for one bit also
// catches centred text.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_UNHILITE 3
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_PUSHED BN_HILITE
#define BN_UNPUSHED BN_UNHILITE
#define BN_DBLCLK BN_DOUBLECLICKED
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// ---- EDIT
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
// A start of 0 and an end of -1 select the whole text; a start of -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_GETRECT 0x00B2
#define EM_SCROLL 0x00B5
#define EM_LINESCROLL 0x00B6
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
// wParam is a character index and not a line number; get one from EM_LINEINDEX first.
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The buffer's first word must hold its size before the call, and the copied line gets no
// terminator, so add one at the returned length.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETTABSTOPS 0x00CB
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_SETMARGINS 0x00D3
#define EM_GETMARGINS 0x00D4
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

// ---- STATIC
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_USERITEM 0x0000000AL
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ENHMETAFILE 0x0000000FL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// The static kinds take five bits, where buttons take four, and are numbers again: SS_ICON 3 is
// not SS_CENTER plus SS_RIGHT.
#define SS_TYPEMASK 0x0000001FL
#define SS_REALSIZECONTROL 0x00000040L
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
#define SS_EDITCONTROL 0x00002000L
#define SS_ENDELLIPSIS 0x00004000L
#define SS_PATHELLIPSIS 0x00008000L
#define SS_WORDELLIPSIS 0x0000C000L
#define SS_ELLIPSISMASK 0x0000C000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1

// ---- LISTBOX
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_MULTICOLUMN 0x0200L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NODATA 0x2000L
#define LBS_NOSEL 0x4000L
#define LBS_COMBOBOX 0x8000L
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_OKAY 0
// Compare results as signed numbers. LB_SETCURSEL with -1 clears the selection and still returns
// LB_ERR, and an item whose stored data is -1 looks like an error from LB_GETITEMDATA.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_SELITEMRANGEEX 0x0183
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_DIR 0x018D
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SELITEMRANGE 0x019B
#define LB_SETCARETINDEX 0x019E
#define LB_GETCARETINDEX 0x019F
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- COMBOBOX
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// Holds both the bit of CBS_SIMPLE and that of CBS_DROPDOWN, so mask the style with 3 and compare.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_OEMCONVERT 0x0080L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CBS_DISABLENOSCROLL 0x0800L
#define CBS_UPPERCASE 0x2000L
#define CBS_LOWERCASE 0x4000L
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_DIR 0x0145
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_SETEXTENDEDUI 0x0155
#define CB_GETEXTENDEDUI 0x0156
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_SETDROPPEDWIDTH 0x0160
// -1 here but -2 for LBN_ERRSPACE, and the selection codes from CBN_SETFOCUS on differ from the
// list box too, so a shared handler cannot treat LBN_ and CBN_ codes alike.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// ---- SCROLLBAR
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SBS_TOPALIGN 0x0002L
#define SBS_LEFTALIGN 0x0002L
#define SBS_BOTTOMALIGN 0x0004L
#define SBS_RIGHTALIGN 0x0004L
#define SBS_SIZEBOXTOPLEFTALIGN 0x0002L
#define SBS_SIZEBOXBOTTOMRIGHTALIGN 0x0004L
#define SBS_SIZEBOX 0x0008L
#define SBS_SIZEGRIP 0x0010L

// ---- SCROLLBAR codes (WM_HSCROLL / WM_VSCROLL)
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
// Sent while the thumb is dragged; SB_THUMBPOSITION comes at its release. The position in wParam
// has 16 bits, so for larger ranges read nTrackPos through GetScrollInfo.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// ---- scroll bars of a window (WS_VSCROLL / WS_HSCROLL)
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
// Set cbSize and fMask first. The highest position that can be reached is nMax - nPage + 1 when
// nPage is not 0: range 0 to 99 with a page of 10 stops at 90, where the last page is in full
// view.
typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
WINSIM_API int WINAPI SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
WINSIM_API BOOL WINAPI GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
WINSIM_API int WINAPI SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
WINSIM_API int WINAPI GetScrollPos(HWND hwnd, int bar);
WINSIM_API BOOL WINAPI SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw);
WINSIM_API BOOL WINAPI GetScrollRange(HWND hwnd, int bar, LPINT min, LPINT max);

// ---- common dialogs: file names
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    // Pairs of strings, a label and its pattern, with an extra terminator behind the last pair;
    // without it the reader runs on past the end.
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    // Counts the filter pairs from 1, as 0 stands for the custom filter.
    DWORD nFilterIndex;
    // Read as well as written: it holds the first suggestion, so put a terminator in its first
    // character when there is none.
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    // Offsets into lpstrFile from 0: for C:\DOCS\A.TXT the name starts at 8 and the extension,
    // after the dot, at 10.
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
} OPENFILENAMEA, *LPOPENFILENAMEA, OPENFILENAME, *LPOPENFILENAME;
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003
// The controls of the file dialogs, by their usual ids.
#define edt1 0x0480
// Short lower-case macros: a variable called cmb1 or lst1 in a source that includes this header
// turns into a number and no longer compiles.
#define cmb1 0x0470
#define cmb2 0x0471
#define lst1 0x0460
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define chk1 0x0410
// Hooks: without OFN_EXPLORER the hook sees the dialog's own messages first (nonzero: handled)
// and WM_INITDIALOG after the dialog's set-up, with the OPENFILENAMEA as lParam; FILEOKSTRING's
// registered message asks it before a name is accepted (nonzero: refused). With OFN_EXPLORER it
// is the procedure of a child dialog of the file dialog, gets WM_INITDIALOG with the
// OPENFILENAMEA, then CDN_INITDONE, and CDN_FILEOK before a name is accepted (a nonzero
// DWLP_MSGRESULT refuses it).
#define FILEOKSTRINGA "commdlg_FileNameOK"
#define FILEOKSTRING FILEOKSTRINGA
// Unsigned wrap-round gives 0xFFFFFDA7, matching the UINT code in NMHDR. The codes count downwards
// from there, so CDN_FILEOK is 0xFFFFFDA2.
#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)
typedef struct _OFNOTIFYA {
    NMHDR hdr;
    LPOPENFILENAMEA lpOFN;
    LPSTR pszFile;
} OFNOTIFYA, *LPOFNOTIFYA, OFNOTIFY, *LPOFNOTIFY;
WINSIM_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
WINSIM_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
// GetOpenFileNameA returns FALSE both when the user cancels and when it fails; this gives 0 for
// the cancel and a CDERR_ or FNERR_ code for the failure.
WINSIM_API DWORD WINAPI CommDlgExtendedError(void);
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA

// ---- painting: update regions, WM_PAINT, window DCs
typedef struct tagPAINTSTRUCT {
    HDC hdc;
    // Nonzero when the background was not erased, in which case the painter has to fill it.
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800
#define DCX_WINDOW 0x00000001
#define DCX_CACHE 0x00000002
#define DCX_CLIPCHILDREN 0x00000008
#define DCX_CLIPSIBLINGS 0x00000010
#define DCX_PARENTCLIP 0x00000020
#define DCX_EXCLUDERGN 0x00000040
#define DCX_INTERSECTRGN 0x00000080
#define PRF_CHECKVISIBLE 0x00000001
#define PRF_NONCLIENT 0x00000002
#define PRF_CLIENT 0x00000004
#define PRF_ERASEBKGND 0x00000008
#define PRF_CHILDREN 0x00000010
#define PRF_OWNED 0x00000020
// Clears the update region, and clips the DC to it, so drawing outside rcPaint has no effect. Use
// it in answer to WM_PAINT alone and pair it with EndPaint.
WINSIM_API HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
WINSIM_API BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
WINSIM_API HDC WINAPI GetDC(HWND hwnd);
// With DCX_INTERSECTRGN or DCX_EXCLUDERGN the system takes over the clip region after a successful
// call, so the caller must neither use nor delete it.
WINSIM_API HDC WINAPI GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
WINSIM_API HDC WINAPI GetWindowDC(HWND hwnd);
// Gives back a DC from GetDC, GetDCEx or GetWindowDC; one from BeginPaint goes back through
// EndPaint.
WINSIM_API int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
// A null rect means the whole client area. The region grows with further calls, so many small
// changes end in one WM_PAINT.
WINSIM_API BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
WINSIM_API BOOL WINAPI InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
WINSIM_API BOOL WINAPI ValidateRect(HWND hwnd, const RECT* rect);
WINSIM_API BOOL WINAPI ValidateRgn(HWND hwnd, HRGN region);
WINSIM_API BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Sends WM_PAINT straight to the procedure, past the queue, and does nothing when the update
// region is empty; invalidate first.
WINSIM_API BOOL WINAPI UpdateWindow(HWND hwnd);
WINSIM_API BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* update, HRGN region, UINT flags);

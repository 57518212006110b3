/* Ids of resource_test.rc, shared with the test's C++ code. */
#pragma once

#define IDS_APP_TITLE 1
#define IDS_HELLO 2
/* Ids 3, 4 and 7 must stay without strings, because the string table test expects nothing there. */
#define IDS_GAP_AFTER 5
#define IDS_EMPTY 6
#define IDS_FAR 1000
/* This id and the next must share a block of sixteen (40 >> 4 and 41 >> 4 are both 2), since a
   test relies on a language being chosen per block. */
#define IDS_LANG 40
#define IDS_ONLY_ENGLISH 41
#define IDS_MIXED 48
#define IDS_LATIN 49
#define IDS_EXTRA 3000
#define IDR_EXTRA 500
#define IDR_EXTRA_SJIS 501

#define IDD_MAIN 100
#define IDD_SMALL 101
#define IDR_MAINMENU 200
#define IDR_CONTEXT 201
#define IDB_LOGO 300
#define IDI_APP 301
#define IDC_HAND 302
#define IDR_DATA 400
#define IDR_RAWFILE 401
#define IDR_NUMTYPE 402
#define IDR_ENGLISH_ONLY 403

#define IDC_STATE 1001
#define IDC_RTEXT 1002
#define IDC_CTEXT 1003
#define IDC_CANCEL_JOB 1004
#define IDC_CHECK 1005
#define IDC_AUTOCHECK 1006
#define IDC_RADIO1 1007
#define IDC_RADIO2 1008
#define IDC_GROUP 1009
#define IDC_EDIT 1010
/* 1011 is 0x03F3, which the expected DLGINIT bytes spell out as F3 03. */
#define IDC_COMBO 1011
#define IDC_LIST 1012
#define IDC_ICON 1013
#define IDC_SCROLL 1014
#define IDC_LISTVIEW 1015
#define IDC_UPDOWN 1016

#define IDM_OPEN 2001
#define IDM_EXIT 2002
#define IDM_STATUSBAR 2003
#define IDM_GRAYED 2004
#define IDM_INACTIVE 2005
#define IDM_HELP 2006
#define IDM_COPY 2007
#define IDM_A 2008
#define IDM_REFRESH 2009
#define IDM_DELETE 2010

/* C declarations are for the C++ side only; the resource compiler reads just the directives. */
#ifdef __cplusplus
extern "C" int resource_test_probe(void);
#endif
/* Stands outside the guard, so a script that includes this header also presents a plain C
   declaration to the compiler. */
int resource_test_c_declaration;

// Resource ids of AFXPROBE.EXE, the class library's test program.
#pragma once

#define IDD_LIST 102
#define IDD_PROGRESS 130
#define IDC_LIST 1000
#define IDC_SELECT_ALL 1002
#define IDC_DELETE 1003
#define IDC_STATUS 1010
#define IDC_BAR 1009
#define IDC_DONE 1011
#define IDS_TITLE 1106
#define IDS_COLUMN_NAME 21
#define IDS_COLUMN_DRIVER 22

// Ids of the dialog tests' template.
#pragma once
#define IDD_FOCUS 100
#define IDC_LABEL 101
#define IDC_HIDDEN 102
#define IDC_DISABLED 103
#define IDC_NOSTOP 104
#define IDC_NAME 105
#define IDC_APPLY 106

/*
 * Maps generic-text names to plain narrow-character functions and literals.
 */
#pragma once
#include "windows.h"
#define _T(x) x
#define TEXT(x) x
#define _tcslen strlen
#define _tcscpy strcpy
#define _tcscmp strcmp
#define _tcsicmp strcasecmp

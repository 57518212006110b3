// The input method manager: input contexts and the windows they belong to.
#pragma once

#include "winsim/api/base.h"

DECLARE_HANDLE(HIMC);

WINSIM_API HIMC WINAPI ImmGetContext(HWND hwnd);
WINSIM_API BOOL WINAPI ImmReleaseContext(HWND hwnd, HIMC context);
WINSIM_API HIMC WINAPI ImmAssociateContext(HWND hwnd, HIMC context);

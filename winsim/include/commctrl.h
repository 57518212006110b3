#pragma once
#include "windows.h"
#include "winsim/api/commctrl.h"

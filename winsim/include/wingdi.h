#pragma once
#include "windows.h"
#include "winsim/api/gdi.h"

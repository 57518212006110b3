#pragma once
#include "windows.h"
#include "winsim/api/shlwapi.h"

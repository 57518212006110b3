#pragma once
#include "windows.h"
#include "winsim/api/psapi.h"

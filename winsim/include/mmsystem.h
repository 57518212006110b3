#pragma once
#include "windows.h"
#include "winsim/api/mmsystem.h"

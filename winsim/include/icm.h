#pragma once
#include "windows.h"
#include "winsim/api/icm.h"

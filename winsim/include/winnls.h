#pragma once
#include "windows.h"
#include "winsim/api/nls.h"

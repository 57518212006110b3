#pragma once
#include "windows.h"
#include "winsim/api/com.h"

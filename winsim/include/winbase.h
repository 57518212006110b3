#pragma once
#include "windows.h"
#include "winsim/api/kernel.h"

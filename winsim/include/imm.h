#pragma once
#include "windows.h"
#include "winsim/api/imm.h"

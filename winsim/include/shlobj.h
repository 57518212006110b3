#pragma once
#include "windows.h"
#include "winsim/api/shell.h"
#include "winsim/api/com.h"

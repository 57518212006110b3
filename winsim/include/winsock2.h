#pragma once
#include "windows.h"
#include "winsim/api/winsock.h"

#pragma once
#include "windows.h"
#include "winsim/api/svrapi.h"

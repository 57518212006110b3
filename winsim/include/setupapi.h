#pragma once
#include "windows.h"
#include "winsim/api/setupapi.h"

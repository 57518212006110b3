#pragma once
#include "windows.h"
#include "winsim/api/services.h"

#pragma once
#include "windows.h"
#include "winsim/api/resource.h"

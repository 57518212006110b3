#pragma once
#include "windows.h"
#include "winsim/api/registry.h"

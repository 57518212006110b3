#pragma once
#include "windows.h"
#include "winsim/api/rpc.h"

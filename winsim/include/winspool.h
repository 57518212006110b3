#pragma once
#include "windows.h"
#include "winsim/api/spool.h"

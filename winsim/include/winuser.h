#pragma once
#include "windows.h"
#include "winsim/api/user.h"

// Windows, messages, timers and the rest of the window manager.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// The print spooler's client calls and the port monitor interface.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// The RPC run time.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// Winsock 1.1 and network identity.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

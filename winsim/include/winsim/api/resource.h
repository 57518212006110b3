// Resources compiled into modules, and file version information.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

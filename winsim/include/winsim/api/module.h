// Modules: loading libraries and finding their entry points.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

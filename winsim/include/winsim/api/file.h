// Files, folders, paths and INI files.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

// System information: versions, folders, computer and user names.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

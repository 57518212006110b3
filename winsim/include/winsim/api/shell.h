// Shell: notification area, special folders, links.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

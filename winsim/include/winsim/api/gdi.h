// Drawing: device contexts, pens, brushes, fonts, bitmaps and printing.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

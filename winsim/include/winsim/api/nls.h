// Code pages, character and string functions, locale text, formatting.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

#pragma once
#include "winsim/api/error.h"

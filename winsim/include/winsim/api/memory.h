// Heap, local and global memory, virtual memory.
#pragma once

#include "winsim/api/base.h"
#include "winsim/api/error.h"

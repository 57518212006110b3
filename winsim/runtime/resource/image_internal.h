// Private to runtime/resource: the registry of every resource image read by this process.
#pragma once

#include "winsim/internal/resources.h"

namespace winsim::resources {

// True when p is a Resource of an image this process read (an HRSRC it handed out).
bool IsResourceOfSomeImage(const void* p);

}  // namespace winsim::resources

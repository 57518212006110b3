// Test doubles for the port manager: its platform calls (pm_system.cpp) and an owning monitor
// that logs what reaches it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "../pm_internal.h"

namespace pmtest {

struct FakeOwner {
    MONITOR table{};
    std::vector<std::string> log;
    bool failOpen = false;
    DWORD openError = 0;  // set by a failing open (0: none)
    bool failStartDoc = false;
    std::vector<COMMTIMEOUTS> timeouts;
    std::string listedMonitor;        // what EnumPortsA names for every port ("" = no port)
    DWORD version[4] = {1, 2, 3, 4};  // the library's version
    bool versionReadable = true;
    std::string versionPath;  // the path the version was read from

    FakeOwner();
    ~FakeOwner();
};

FakeOwner& Owner();
long LiveAllocations();

}  // namespace pmtest

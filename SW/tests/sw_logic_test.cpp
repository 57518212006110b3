// Unit tests of the status window's own logic, in the test process.
#include <gtest/gtest.h>

#include "sw.h"

TEST(SwLogic, Builds) { SUCCEED(); }

// Entry of the Win32 window test program: one window system for the whole process, set
// up before the tests run, as the Linux programs have it (tests/support/window_test_main.cpp).
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/ui.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!platform::InitUi(argc, argv)) {
    std::fprintf(stderr, "no window system\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

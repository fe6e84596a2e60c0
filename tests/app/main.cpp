// The application's window tests need one window system for the whole process: the
// offscreen platform unless the environment chose another.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ui.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!platform::InitUi(argc, argv)) {
    std::fprintf(stderr, "no window system\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

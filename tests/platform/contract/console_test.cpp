// The contract of platform/console.h on every backend: the program's arguments after its
// name, as UTF-8 (the test program's own command line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"

namespace {

TEST(Console, ArgumentsAreThoseAfterTheProgramName) {
  // The command line as main() got it, before the test framework took its own flags.
  const std::vector<std::string> given = testing::internal::GetArgvs();
  ASSERT_FALSE(given.empty());
  std::vector<char*> argv;
  for (const std::string& a : given) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  EXPECT_EQ(platform::CommandLineArguments(static_cast<int>(given.size()), argv.data()),
            std::vector<std::string>(given.begin() + 1, given.end()));
}

}  // namespace

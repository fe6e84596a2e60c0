// The archive button hands "log.txt" to the desktop's opener as one argument, with no
// shell in between, whatever the directory's name holds.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "app_test_util.h"

namespace {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ArchiveButton, OpenerGetsThePathAsOneArgumentWhateverTheDirectoryIsCalled) {
  // Blanks, both quotes, a command substitution and a command separator.
  const std::string leaf = "my logs 'q' \"dq\" $(touch PWNED) ; touch PWNED2 `touch PWNED3`";
  apptest::ScratchDir dir(leaf);
  const std::filesystem::path bin = dir.root / "bin";
  const std::filesystem::path record = dir.root / "record";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\n"
           << "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } >> '"
           << record.string() << "'\n";
  }
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  apptest::ScopedEnv path("PATH", bin.string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));

  apptest::WindowFixture f;
  f.st->HomeDirect = dir.path.string();
  ASSERT_NE(f.Create(), nullptr);
  EXPECT_EQ(f.Command(kIdArchive, platform::BN_CLICKED), 1);

  const std::string expected = "argc=1\narg=" + dir.path.string() + "/log.txt\n";
  EXPECT_TRUE(apptest::PumpUntil([&] { return Slurp(record).size() >= expected.size(); }, 5000));
  apptest::Pump(300);  // room for a second start, which must not come
  EXPECT_EQ(Slurp(record), expected);
  EXPECT_EQ(f.window.namefal, dir.path.string() + "/log.txt");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.root)) {
    EXPECT_EQ(entry.path().filename().string().rfind("PWNED", 0), std::string::npos) << entry.path();
  }
}

}  // namespace

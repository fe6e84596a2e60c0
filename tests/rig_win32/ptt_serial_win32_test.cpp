// Keying on Windows through the serial lines of the comm API, run under Wine.
// A pseudo-terminal (what Wine could map a COM port to) carries no modem lines,
// so RTS and DTR themselves cannot be watched here; what can: every request
// settles within its bound, fails with a reason when the port is missing, busy
// or not a serial port, is tried afresh on the next request, and leaves the
// port closed behind it. The texts are Russian with the system's detail in brackets.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "rig/ptt.h"

namespace {

using Clock = std::chrono::steady_clock;
using radio::PttConfig;
using radio::PttMethod;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

PttConfig Line(PttMethod method, const std::string& port) {
  PttConfig c;
  c.method = method;
  c.port = port;
  return c;
}

// Opened by nobody else: nobody else may open it while we hold it either.
HANDLE OpenAlone(const std::filesystem::path& path) {
  return ::CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

class SerialKeyingWin32 : public testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / "veskor-not-a-serial-port.txt";
    std::ofstream(file_) << "x";
  }
  void TearDown() override { std::filesystem::remove(file_); }

  std::filesystem::path file_;
};

TEST_F(SerialKeyingWin32, APortThatCannotKeyFailsWithinTheBoundAndSaysWhy) {
  const HANDLE held = ::CreateFileW((file_.wstring() + L".held").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string held_name = file_.string() + ".held";
  struct Case {
    const char* what;
    PttConfig config;
    const char* says;
  };
  const Case cases[] = {
      {"missing COM port", Line(PttMethod::Rts, "COM250"), "не удалось открыть порт COM250 (код "},
      {"missing port by device path", Line(PttMethod::Dtr, "\\\\.\\COM251"),
       "не удалось открыть порт \\\\.\\COM251 (код "},
      {"no port given", Line(PttMethod::Rts, ""), "не указан последовательный порт для PTT"},
      {"a file, not a serial port", Line(PttMethod::Dtr, file_.string()), " не работает как последовательный порт (код "},
      {"a port another program holds", Line(PttMethod::Rts, held_name), "не удалось открыть порт "},
      {"CAT given a COM port", Line(PttMethod::Cat, "COM1"),
       "«COM1» — последовательный порт, а CAT здесь идёт через демон рации: нужен его узел:порт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto t0 = Clock::now();
    auto ptt = radio::MakePtt(c.config);
    ASSERT_NE(ptt, nullptr);
    EXPECT_FALSE(ptt->Key(true, 5000));
    EXPECT_TRUE(ptt->Settled());
    EXPECT_FALSE(ptt->Keyed());
    EXPECT_EQ(ptt->Failures(), 1);
    const std::string why = ptt->LastError();
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    ptt.reset();
    const double took = SecondsSince(t0);
    EXPECT_LT(took, 3.0);
    std::printf("[ figures ] %s: \"%s\", failed and destroyed in %.3f s\n", c.what, why.c_str(), took);
  }
  ::CloseHandle(held);
  std::filesystem::remove(held_name);
}

TEST_F(SerialKeyingWin32, EveryRequestTriesThePortAfreshAndLeavesItClosed) {
  for (PttMethod method : {PttMethod::Rts, PttMethod::Dtr}) {
    SCOPED_TRACE(radio::PttMethodName(method));
    auto ptt = radio::MakePtt(Line(method, file_.string()));
    EXPECT_FALSE(ptt->Key(true, 5000));
    // The failed open let the port go at once.
    HANDLE mine = OpenAlone(file_);
    EXPECT_NE(mine, INVALID_HANDLE_VALUE);
    ::CloseHandle(mine);
    // Not a remembered failure: the port is opened again, and fails again.
    EXPECT_FALSE(ptt->Key(false, 5000));
    EXPECT_EQ(ptt->Failures(), 2);
    ptt.reset();
    mine = OpenAlone(file_);
    EXPECT_NE(mine, INVALID_HANDLE_VALUE);
    ::CloseHandle(mine);
  }
}

TEST(RigModelsWin32, CatOnlyThroughTheDaemonWithoutAModelList) {
  EXPECT_TRUE(radio::ListRigModels().empty());
  EXPECT_TRUE(radio::CatOnlyThroughDaemon());
}

}  // namespace

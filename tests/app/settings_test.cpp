// The settings file and the start-up and shutdown sequence around it, run through the
// program's entry with a recording sound side.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/settings.h"
#include "app/winmain.h"
#include "app_test_util.h"
#include "platform/system.h"

namespace {

using namespace platform;
using Bytes = std::vector<unsigned char>;
using Values = std::array<int32_t, kSettingsValues>;

// A file that cannot be opened gives an empty text, so a search in it simply fails.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing file and an empty one both give no bytes; a test that must tell them apart has to ask
// the file system.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The cast to unsigned keeps the shifts well defined for negative values. For example 503 is 0x1F7
// and gives F7 01 00 00.
Bytes LittleEndian(const std::vector<int32_t>& values) {
  Bytes out;
  for (int32_t v : values) {
    const auto u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
  }
  return out;
}

Values Record(const SettingsValues& record) { return record; }

// ---------------------------------------------------------------------------------------
// The file alone.

TEST(SettingsFile, ReadTakesAtMost32BytesAsTheyAreAndKeepsDefaultsBeyondAShortFile) {
  apptest::ScratchDir dir;
  const std::string path = SettingsPath(CurrentDirectory());
  EXPECT_EQ(path, (dir.path / "init.ini").string());
  constexpr int32_t D = kDefaultWindowPos;

  struct Case {
    const char* what;
    Bytes file;
    Values expected;
  };
  Bytes forty = LittleEndian({503, 405, -7, 9, 1, 2, 3, 4, 77, 88});
  Bytes shortfile = {0xF7, 0x01, 0x00, 0x00, 0x93, 0x01};  // 503, then the low half of 403
  const Case cases[] = {
      {"40 bytes", forty, {503, 405, -7, 9, 1, 2, 3, 4}},
      {"6 bytes", shortfile, {503, 403, D, D, 0, 0, 0, 0}},
      {"empty", {}, {501, 401, D, D, 0, 0, 0, 0}},
      // What a damaged file often holds: the device ids become the default devices'.
      {"32 zero bytes", Bytes(32, 0), {501, 401, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsValues st = kDefaultSettings;
    WriteFile(path, c.file);
    EXPECT_TRUE(ReadSettings(st, path));
    EXPECT_EQ(Record(st), c.expected);
  }
  SettingsValues st = kDefaultSettings;
  std::filesystem::remove(path);
  EXPECT_FALSE(ReadSettings(st, path));
  EXPECT_EQ(Record(st), (Values{501, 401, D, D, 0, 0, 0, 0}));
}

TEST(SettingsFile, WriteGivesExactly32LittleEndianBytes) {
  apptest::ScratchDir dir;
  const std::string path = SettingsPath(CurrentDirectory());
  // The older file is longer than a record: a write that replaced just its head would leave 40
  // bytes.
  WriteFile(path, Bytes(40, 0xEE));
  SettingsValues st{};
  const std::vector<int32_t> v = {501, 401, 100, 50, 100, 50, 520, kDefaultWindowPos};
  for (int i = 0; i < kSettingsValues; ++i) st[static_cast<std::size_t>(i)] = v[static_cast<std::size_t>(i)];
  ASSERT_TRUE(WriteSettings(st, path));
  const Bytes bytes = ReadFile(path);
  EXPECT_EQ(bytes, LittleEndian(v));
  EXPECT_EQ(bytes.size(), 32u);
  // The last value occupies bytes 28 to 31. Checking its lowest and highest byte by number tests
  // the byte order without relying on the LittleEndian helper.
  EXPECT_EQ(bytes[28], 0x00);
  EXPECT_EQ(bytes[31], 0x80);
  // The parent folder does not exist, so the write must report failure; it does not make folders.
  EXPECT_FALSE(WriteSettings(st, (dir.path / "missing" / "init.ini").string()));
}

TEST(SettingsFile, DeviceNumbersFromTheSavedIds) {
  struct Case {
    int32_t out_id, in_id, out_dev, in_dev;
  };
  const Case cases[] = {{501, 401, -1, -1}, {503, 405, 1, 3}, {517, 417, 15, 15},
                        // ids the menus never give (a zeroed or damaged file) are the default device
                        {0, 0, -1, -1}, {500, 400, -1, -1}, {518, 418, -1, -1}, {417, 517, -1, -1},
                        {INT32_MIN, INT32_MAX, -1, -1}};
  for (const Case& c : cases) {
    SettingsValues st = kDefaultSettings;
    st[0] = c.out_id;
    st[1] = c.in_id;
    const DeviceChoice devices = DeriveDevices(st);
    EXPECT_EQ(devices.output, c.out_dev);
    EXPECT_EQ(devices.input, c.in_dev);
  }
}

// ---------------------------------------------------------------------------------------
// Whole runs of the program's entry.

enum class CloseBy { CloseBox, ExitMenu };

// Records the sound side's calls; at StartDriver it notes the window's frame and closes
// the window the chosen way once the message loop runs.
class RecordingSound final : public SoundSide {
 public:
  explicit RecordingSound(CloseBy how) : how_(how) {}

  std::int32_t StartCapture(std::int32_t device, const std::string& id) override {
    calls.push_back("StartCapture " + std::to_string(device) + (id.empty() ? "" : " " + id));
    return 1;
  }
  std::int32_t StartPlayback(std::int32_t device, const std::string& id) override {
    calls.push_back("StartPlayback " + std::to_string(device) + (id.empty() ? "" : " " + id));
    return 1;
  }
  void StartDriver(MainWindow& main) override {
    calls.push_back("StartDriver");
    frame_at_start = GetWindowRect(main.main_window);
    home = main.data_folder();
    QTimer::singleShot(0, [how = how_] {
      QWidget* top = apptest::VeskorWidget();
      if (top == nullptr) return;
      if (how == CloseBy::CloseBox) {
        top->close();
        return;
      }
      for (QAction* a : top->findChildren<QAction*>()) {
        if (a->data().toInt() == kCmdExit) a->trigger();
      }
    });
  }
  std::int32_t StopPlayback() override {
    calls.push_back("StopPlayback stopping=" + std::to_string(stopping_ ? 1 : 0));
    return 1;
  }
  std::int32_t StopCapture() override {
    calls.push_back("StopCapture");
    return 1;
  }
  void Join() override {
    // The settings are on disk before the threads are waited for.
    const std::string path = SettingsPath(home);
    const bool file = std::filesystem::is_regular_file(path);  // a FIFO there would block a read
    calls.push_back("Join init.ini=" + (file ? std::to_string(ReadFile(path).size()) : std::string("not a file")));
  }

  void Stop() override { stopping_ = true; }
  const SoundLines& sound_lines() override { return sound_; }
  WaterfallRowRing& waterfall_rows() override { return waterfall_; }

  std::vector<std::string> calls;
  RECT frame_at_start;
  std::string home;
  // The station the window shows, and the settings it publishes.
  StationCore core;
  SettingsBoard settings;

 private:
  CloseBy how_;
  bool stopping_ = false;
  SoundLines sound_;
  WaterfallRowRing waterfall_;
};

struct RunResult {
  std::vector<std::string> calls;
  RECT frame;
  std::string home;
  int exit_code;
  Values saved;  // what init.ini holds afterwards
  std::size_t saved_size;
};

RunResult RunProgram(const std::string& dir, CloseBy how) {
  RecordingSound sound(how);
  int argc = 1;
  char name[] = "veskor";
  char* argv[] = {name, nullptr};
  RunResult r;
  r.exit_code = RunProgram(argc, argv, sound.core, sound, sound.settings);
  r.calls = sound.calls;
  r.frame = sound.frame_at_start;
  r.home = sound.home;
  const Bytes bytes = ReadFile(dir + "/init.ini");
  r.saved_size = bytes.size();
  SettingsValues back = kDefaultSettings;
  ReadSettings(back, dir + "/init.ini");
  r.saved = Record(back);
  return r;
}

// The calls of a normal run in full. Capture starts before playback but stops after it, and the
// join comes last, with all 32 bytes already written.
std::vector<std::string> Sequence(int in, int out) {
  return {"StartCapture " + std::to_string(in), "StartPlayback " + std::to_string(out), "StartDriver",
          "StopPlayback stopping=1", "StopCapture", "Join init.ini=32"};
}

TEST(ProgramRun, FirstRunWithoutTheFileUsesDefaultsAndCreatesIt) {
  apptest::ScratchDir dir;
  const RunResult r = RunProgram(dir.path.string(), CloseBy::CloseBox);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.home, dir.path.string());
  EXPECT_EQ(r.calls, Sequence(-1, -1));
  // About 720 x 480 at a first start, centred on the screen.
  EXPECT_EQ(r.frame.right - r.frame.left, kWindowWidth);
  EXPECT_EQ(r.frame.bottom - r.frame.top, kWindowHeight);
  const std::vector<RECT> screens = platform::ScreenWorkAreas();
  // Without a known screen there is nothing to centre on. The sums of opposite edges are twice the
  // centre, so a tolerance of 2 allows one pixel of rounding.
  if (!screens.empty()) {
    EXPECT_NEAR(r.frame.left + r.frame.right, screens[0].left + screens[0].right, 2);
    EXPECT_NEAR(r.frame.top + r.frame.bottom, screens[0].top + screens[0].bottom, 2);
  }
  EXPECT_EQ(r.saved_size, 32u);
  // The default ids are written back, then the window's corner as the position, then the four
  // edges of its frame.
  EXPECT_EQ(r.saved, (Values{501, 401, r.frame.left, r.frame.top, r.frame.left, r.frame.top, r.frame.right,
                             r.frame.bottom}));
}

// A record holds the playback id, the capture id, the position x and y, and the frame's left, top,
// right and bottom. Four zeros for the frame mean that none was saved, and the window gets its
// creation size at the position: 50, 80 becomes 50, 80, 770, 560.
TEST(ProgramRun, SavedPositionAndFrameDevicesAndOversizedFile) {
  struct Case {
    const char* what;
    Bytes file;
    CloseBy how;
    int in, out;
    RECT frame;
  };
  const Case cases[] = {
      // Position saved, no frame: 720 x 480 there. Closed by "&Выход".
      {"position only", LittleEndian({501, 401, 50, 80, 0, 0, 0, 0}), CloseBy::ExitMenu, -1, -1, {50, 80, 770, 560}},
      // A saved frame wins over the size of creation.
      {"frame", LittleEndian({501, 401, 30, 40, 30, 40, 630, 490}), CloseBy::CloseBox, -1, -1, {30, 40, 630, 490}},
      // Input id 405 opens capture device 3, output id 503 playback device 1.
      {"devices", LittleEndian({503, 405, 60, 70, 0, 0, 0, 0}), CloseBy::CloseBox, 3, 1, {60, 70, 780, 550}},
      // A 40-byte file: its first 32 bytes count, and 32 are written back.
      {"40 bytes", LittleEndian({501, 401, 10, 20, 0, 0, 0, 0, 1234, 5678}), CloseBy::ExitMenu, -1, -1, {10, 20, 730, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ScratchDir dir;
    // The file has to be there before the run, since the settings are read at the start.
    WriteFile((dir.path / "init.ini").string(), c.file);
    const RunResult r = RunProgram(dir.path.string(), c.how);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.calls, Sequence(c.in, c.out));
    EXPECT_EQ(r.frame.left, c.frame.left);
    EXPECT_EQ(r.frame.top, c.frame.top);
    EXPECT_EQ(r.frame.right, c.frame.right);
    EXPECT_EQ(r.frame.bottom, c.frame.bottom);
    EXPECT_EQ(r.saved_size, 32u);
    // The ids are rebuilt from the device numbers, the reverse of DeriveDevices: playback 1 gives
    // 503 and capture 3 gives 405. The frame is filled in even where the file held zeros.
    EXPECT_EQ(r.saved, (Values{c.out + 502, c.in + 402, c.frame.left, c.frame.top, c.frame.left, c.frame.top,
                               c.frame.right, c.frame.bottom}));
  }
}

}  // namespace

namespace {

// An empty folder name joined to "/init.ini" would point at the root directory. The run must use
// "." instead. A file already lying there would make the last check meaningless, hence the skip.
TEST(ProgramRun, AWorkingDirectoryRemovedBeforeStartSendsNothingToTheRootDirectory) {
  if (std::filesystem::exists("/init.ini")) GTEST_SKIP() << "/init.ini exists already";
  apptest::ScratchDir dir("gone");
  std::filesystem::remove(dir.path);  // still the working directory, but nameless now
  const RunResult r = RunProgram(dir.path.string(), CloseBy::CloseBox);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.home, ".");
  // Just the number of calls is compared: no file can be created in a removed folder, so the Join
  // entry cannot report 32 bytes as Sequence expects.
  EXPECT_EQ(r.calls.size(), 6u);
  EXPECT_FALSE(std::filesystem::exists("/init.ini"));
}

}  // namespace

namespace {

// Saved geometry made usable on the screens: what a damaged or hostile init.ini holds
// ends up wholly on a screen, sized within the window's limits.
TEST(SettingsFile, SavedGeometryIsFittedToTheScreens) {
  constexpr int32_t D = kDefaultWindowPos;
  constexpr int32_t kMax = INT32_MAX;
  constexpr int32_t kMin = INT32_MIN;
  // Smallest width and height, largest width and height, then the size assumed when no frame is
  // saved.
  const WindowSizeLimits limits{230, 130, 900, 600, 400, 200};
  const std::vector<RECT> one = {{0, 0, 1024, 768}};
  const std::vector<RECT> two = {{0, 0, 1024, 768}, {1024, 0, 2944, 1080}};
  struct Case {
    const char* what;
    Values in;
    std::vector<RECT> screens;
    Values out;
  };
  // Position and frame are fitted separately. With no frame, 5000 moves to 1024 - 400 = 624 and
  // 768 - 200 = 568, and the zeros stay. A frame with no extent grows to 230 x 130 against the far
  // corner, one over the whole int32 range shrinks to 900 x 600. On the second screen the frame
  // keeps its 500 x 300 and moves up by 120, so that its bottom is at 1080.
  const Case cases[] = {
      {"on screen: kept", {503, 405, 120, 80, 30, 40, 530, 340}, one, {503, 405, 120, 80, 30, 40, 530, 340}},
      {"defaults: kept", {501, 401, D, D, 0, 0, 0, 0}, one, {501, 401, D, D, 0, 0, 0, 0}},
      {"5000,5000", {501, 401, 5000, 5000, 0, 0, 0, 0}, one, {501, 401, 624, 568, 0, 0, 0, 0}},
      {"int32 maximum", {501, 401, kMax, kMax, kMax, kMax, kMax, kMax}, one, {501, 401, 624, 568, 794, 638, 1024, 768}},
      {"whole int32 range", {501, 401, 5, 5, kMin, kMin, kMax, kMax}, one, {501, 401, 5, 5, 0, 0, 900, 600}},
      {"on the second screen", {501, 401, 2000, 900, 2000, 900, 2500, 1200}, two, {501, 401, 2000, 880, 2000, 780, 2500, 1080}},
      {"no screen known: kept", {501, 401, 5000, 5000, 0, 0, 0, 0}, {}, {501, 401, 5000, 5000, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitWindowToScreens(c.in, c.screens, limits), c.out);
  }
}

}  // namespace

namespace {

int RunQuietly(RecordingSound& sound) {
  int argc = 1;
  char name[] = "veskor";
  char* argv[] = {name, nullptr};
  return RunProgram(argc, argv, sound.core, sound, sound.settings);
}

// A second copy on a folder that a running station holds hears nothing, writes
// nothing, says why and ends with its own exit code.
TEST(ProgramRun, ASecondCopyOnTheSameFolderTouchesNothingAndSaysWhy) {
  apptest::ScratchDir dir;
  FolderLock::Result taken{};
  // The lock is held in a named variable so that it lasts through the whole run below.
  const auto first = FolderLock::Take(dir.path.string(), &taken);
  ASSERT_EQ(taken, FolderLock::Result::Taken);
  std::string shown;
  // The hook answers in place of a real box, which would wait for a click. It refers to a local
  // variable, so it is taken out again before the test ends.
  SetMessageBoxHook([&shown](std::string_view text, std::string_view, MessageBoxIcon) {
    shown = std::string(text);
    return IDOK;
  });
  RecordingSound sound(CloseBy::CloseBox);
  EXPECT_EQ(RunQuietly(sound), kExitAlreadyRunning);
  SetMessageBoxHook({});
  // Not even StartDriver was called, so the refusal comes before any device is opened.
  EXPECT_TRUE(sound.calls.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "init.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "veskor.conf"));
  EXPECT_EQ(shown.rfind(apptest::W("Veskor уже работает с папкой ") + dir.path.string(), 0), 0u) << shown;
}

// A FIFO in place of either settings file is never opened for reading (that would
// block the start for ever): the run goes on with defaults, says which file, and
// leaves the FIFO alone.
TEST(ProgramRun, AFifoInPlaceOfASettingsFileIsSaidAndLeftAlone) {
  apptest::ScratchDir dir;
  const std::string log = (dir.path / "status.log").string();
  // The variable must be set before the run, as the notes about the two files are looked for in
  // this log.
  apptest::ScopedEnv status_log("VESKOR_STATUS_LOG", log);
  for (const char* name : {"init.ini", "veskor.conf"})
    ASSERT_EQ(::mkfifo((dir.path / name).c_str(), 0600), 0) << name;
  RecordingSound sound(CloseBy::CloseBox);
  EXPECT_EQ(RunQuietly(sound), 0);
  // Device -1 is what the default capture id 401 gives, which shows that the defaults were in use.
  EXPECT_EQ(sound.calls.front(), "StartCapture -1");
  for (const char* name : {"init.ini", "veskor.conf"}) {
    // A normal run writes its settings when it ends, so this also shows that the write did not
    // replace the FIFO.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.path / name)) << name;
    const std::string note = apptest::W("Файл ") + (dir.path / name).string() + apptest::W(" не используется: это не обычный файл");
    EXPECT_NE(ReadText(log).find(note), std::string::npos) << name;
  }
}

// A zeroed init.ini (what a damaged file often holds) opens the default devices and is
// written back with the default devices' ids.
TEST(ProgramRun, AZeroedSettingsFileOpensTheDefaultDevices) {
  apptest::ScratchDir dir;
  WriteFile((dir.path / "init.ini").string(), Bytes(32, 0));
  const RunResult r = RunProgram(dir.path.string(), CloseBy::CloseBox);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.calls, Sequence(-1, -1));
  EXPECT_EQ(r.saved[0], 501);
  EXPECT_EQ(r.saved[1], 401);
}

// Settings files the program must not change: a read-only init.ini or veskor.conf, and a
// veskor.conf larger than it reads. The run goes on (on defaults where nothing was
// read), the status bar says which file and why, and each file keeps its bytes.
TEST(ProgramRun, ReadOnlyAndOversizedSettingsFilesAreSaidAndLeftAlone) {
  std::string big = "centre_hz = 1200\n";
  while (big.size() < 70 * 1024) big += "# notes of the operator, one line after another\n";
  big += "rig_port = /dev/ttyUSB0\n";
  const Bytes settings = LittleEndian({503, 405, 10, 20, 0, 0, 0, 0});
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    bool read_only;
    const char* note;
  };
  const Case cases[] = {
      {"read-only init.ini", "init.ini", std::string(settings.begin(), settings.end()), true,
       " только для чтения: настройки в него не записываются"},
      {"read-only veskor.conf", "veskor.conf", "centre_hz = 1200\r\n", true,
       " только для чтения: настройки в него не записываются"},
      {"70 KiB veskor.conf", "veskor.conf", big, false,
       " больше 64 КБ: не прочитан и не изменяется, настройки по умолчанию"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    apptest::ScratchDir dir;
    const std::string log = (dir.path / "status.log").string();
    apptest::ScopedEnv status_log("VESKOR_STATUS_LOG", log);
    const std::string path = (dir.path / c.file).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    if (c.read_only) {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    RecordingSound sound(CloseBy::CloseBox);
    EXPECT_EQ(RunQuietly(sound), 0);
    EXPECT_EQ(ReadText(path), c.bytes);
    const std::string note = apptest::W("Файл ") + path + apptest::W(c.note);
    EXPECT_NE(ReadText(log).find(note), std::string::npos) << ReadText(log);
    // What was read is used: the read-only record's devices.
    if (std::string(c.file) == "init.ini") {
      EXPECT_EQ(sound.calls.front(), "StartCapture 3");
    }
  }
}

}  // namespace

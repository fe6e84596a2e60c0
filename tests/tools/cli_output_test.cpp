// veskor-cli's command lines and outputs as an operator meets them: words that
// begin with "/", the window's stand-ins, mode names, standard output as the
// audio's place, what may not be written to, standard input read once, the time
// stamps of a recording, and received control characters on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_support.h"
#include "modem/mode_catalogue.h"

namespace {

using clitest::JsonField;
using clitest::JsonRaw;
using clitest::Lines;
using clitest::RunCli;
using clitest::ScratchDir;

std::string Send(const ScratchDir& dir, const std::string& name, const std::string& text,
                 std::vector<std::string> extra = {}) {
  const std::string path = dir / name;
  std::vector<std::string> args = {"send", text, "-o", path};
  args.insert(args.end(), extra.begin(), extra.end());
  const clitest::Run run = RunCli(dir, args);
  EXPECT_EQ(run.status, 0) << run.err;
  return path;
}

// Standard output on a terminal (the slave of a pseudo-terminal): what the
// terminal was given.
clitest::Run RunOnTerminal(const ScratchDir& dir, const std::vector<std::string>& args) {
  int master = -1, slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return {};
  termios raw{};
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);  // bytes as written, no CR added to LF
  ::tcsetattr(slave, TCSANOW, &raw);
  std::string shown;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  });
  clitest::Run run = RunCli(dir, args, "/dev/null", 60, name);
  ::close(slave);  // the last writer gone: the reader sees the end
  reader.join();
  ::close(master);
  run.out = shown;
  return run;
}

// A word that begins with "/" is a text or a file name, as on every system (on
// Windows it was taken for an option); the same for one that looks like an option
// of the command.
TEST(CliArguments, WordsBeginningWithASlashAreTextsAndFiles) {
  ScratchDir dir;
  const std::string qrz = Send(dir, "qrz.wav", "/QRZ? 73");
  const std::string mode = Send(dir, "mode.wav", "/mode");
  ASSERT_EQ(qrz[0], '/');  // an absolute path, given to receive as it is
  const clitest::Run run = RunCli(dir, {"receive", "--json", qrz, mode});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(JsonField(lines[0], "text"), "/QRZ? 73");
  EXPECT_EQ(JsonField(lines[1], "text"), "/mode");
}

// The stand-ins the window puts in go out the same from the command line, and are
// named; a mode is named as the menus name it.
TEST(CliSend, TheWindowsStandInsAndModeNames) {
  ScratchDir dir;
  const std::string numero = "\xE2\x84\x96 5, \xC2\xAB" "ok\xC2\xBB \xE2\x80\x94 73";  // № 5, «ok» — 73
  const clitest::Run sent = RunCli(dir, {"send", numero, "-o", dir / "n.wav"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "veskor-cli: заменены знаки, которых нет в коде: \xE2\x84\x96 → N, \xC2\xAB → \", \xC2\xBB → \", "
                      "\xE2\x80\x94 → -\n");
  const clitest::Run got = RunCli(dir, {"receive", "--json", dir / "n.wav"});
  EXPECT_EQ(JsonField(got.out, "text"), "N 5, \"ok\" - 73");

  const std::string name = FindMode(104)->Name();
  Send(dir, "by-number.wav", "mode", {"--mode", "104"});
  Send(dir, "by-name.wav", "mode", {"--mode", name});
  EXPECT_TRUE(clitest::ReadFile(dir / "by-name.wav") == clitest::ReadFile(dir / "by-number.wav")) << name;
  const clitest::Run named = RunCli(dir, {"receive", "--json", "--mode", name, dir / "by-number.wav"});
  EXPECT_EQ(JsonField(named.out, "text"), "mode") << named.err;
}

// "-o -" is standard output, and nothing else goes there; a terminal, a FIFO (which
// would wait for a reader), a device or a folder is refused at once, the FIFO never
// opened; the lowest rate receive reads makes a file receive reads.
TEST(CliSend, StandardOutputCarriesTheAudioAndOddPlacesAreRefused) {
  ScratchDir dir;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::string through;
  std::thread reader([&] { through = clitest::ReadFile(pipe); });
  const clitest::Run sent = RunCli(dir, {"send", "through a pipe", "-o", "-"}, "/dev/null", 60, pipe);
  reader.join();
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
  // The WAV bytes, and nothing more.
  EXPECT_TRUE(through == clitest::ReadFile(Send(dir, "same.wav", "through a pipe"))) << through.size();
  clitest::WriteFile(dir / "in.wav", through);
  EXPECT_EQ(JsonField(RunCli(dir, {"receive", "--json", "-"}, dir / "in.wav").out, "text"), "through a pipe");

  // A longer file in the way is replaced whole.
  clitest::WriteFile(dir / "old.wav", std::string(500000, 'x'));
  Send(dir, "old.wav", "short");
  EXPECT_TRUE(clitest::ReadFile(dir / "old.wav") == clitest::ReadFile(Send(dir, "fresh.wav", "short")));

  const clitest::Run terminal = RunOnTerminal(dir, {"send", "abc", "-o", "-"});
  EXPECT_EQ(terminal.status, 2);
  EXPECT_EQ(terminal.out, "");
  EXPECT_EQ(terminal.err, "veskor-cli: -: стандартный вывод — терминал: звук направьте в файл или в канал\n");
  const struct {
    std::string path;
    std::string problem;
  } refused[] = {
      {pipe, "это FIFO, а не обычный файл"},
      {"/dev/null", "это устройство, а не обычный файл"},
      {dir / "", "это папка"},
  };
  for (const auto& r : refused) {
    const auto t0 = std::chrono::steady_clock::now();
    const clitest::Run run = RunCli(dir, {"send", "abc", "-o", r.path}, "/dev/null", 20);
    EXPECT_EQ(run.status, 2) << r.path;
    EXPECT_EQ(run.err, "veskor-cli: " + r.path + ": " + r.problem + "\n");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 10.0);
  }

  const std::string slow = Send(dir, "slow.wav", "at 4000 Hz", {"--rate", "4000"});
  EXPECT_EQ(clitest::ReadAudio(slow).rate, 4000);
  EXPECT_EQ(JsonField(RunCli(dir, {"receive", "--json", slow}).out, "text"), "at 4000 Hz");
}

// Standard input can be read once: a second "-" is said to be that, the rest decoded.
TEST(CliReceive, StandardInputIsReadOnce) {
  ScratchDir dir;
  const std::string wav = Send(dir, "one.wav", "once");
  const clitest::Run run = RunCli(dir, {"receive", "--json", "-", "-", wav}, wav);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "veskor-cli: -: стандартный ввод уже прочитан: его можно прочесть только один раз\n");
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(JsonField(lines[0], "file"), "-");
  EXPECT_EQ(JsonField(lines[1], "file"), wav);
}

std::string Stamp(std::time_t secs, int ms) {
  std::tm tm{};
  localtime_r(&secs, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d / %02d / %02d     %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  return text;
}

// A recording's messages are stamped with their time in it: its last write taken
// as its end, less its length, plus where the message was completed; the same in
// the archive. From a pipe, whose time is not known, the place alone. Both say so.
TEST(CliReceive, RecordingsAreStampedWithTheTimeInThem) {
  ScratchDir dir;
  const clitest::Audio one = clitest::ReadAudio(Send(dir, "one.wav", "first"));
  clitest::Audio recording = one;
  recording.samples.insert(recording.samples.begin(), 8000 * 30, 0);  // 30 s before it
  recording.samples.resize(recording.samples.size() + 8000 * 20, 0);  // 20 s after
  const std::string wav = dir / "recording.wav";
  ASSERT_TRUE(clitest::WriteAudio(wav, recording, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  std::tm noon{};
  noon.tm_year = 2026 - 1900, noon.tm_mon = 2, noon.tm_mday = 1, noon.tm_hour = 12, noon.tm_isdst = -1;
  const std::time_t written = std::mktime(&noon);  // 2026-03-01 12:00:00 here
  const timespec times[2] = {{written, 0}, {written, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, wav.c_str(), times, 0), 0);
  const double length_s = static_cast<double>(recording.samples.size()) / 8000.0;

  const std::string log = dir / "log.txt";
  const clitest::Run json = RunCli(dir, {"receive", "--json", "--archive", log, wav});
  ASSERT_EQ(json.status, 0) << json.err;
  const double position = std::stod(JsonRaw(json.out, "position_s"));
  EXPECT_GT(position, 30.0);
  const long long at_ms = std::llround((static_cast<double>(written) - length_s + position) * 1000.0);
  const std::string expected = Stamp(static_cast<std::time_t>(at_ms / 1000), static_cast<int>(at_ms % 1000));
  const std::string line = JsonField(json.out, "archive_line");
  EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
  EXPECT_EQ(JsonField(json.out, "time_source"), "file");
  EXPECT_NE(clitest::ReadFile(log).find(expected.substr(0, 20)), std::string::npos);  // the archive's own stamp
  const clitest::Run plain = RunCli(dir, {"receive", wav});
  std::string start = Stamp(static_cast<std::time_t>(std::floor(static_cast<double>(written) - length_s)), 0);
  start = start.substr(0, 4) + "-" + start.substr(7, 2) + "-" + start.substr(12, 2) + " " + start.substr(19, 8);
  EXPECT_EQ(Lines(plain.out).at(0),
            "(время сообщений — по записи: её начало " + start + " по времени изменения файла, плюс место в ней)");

  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] { clitest::WriteFile(pipe, clitest::ReadFile(wav)); });
  const clitest::Run piped = RunCli(dir, {"receive", "--json", "-"}, pipe, 60);
  writer.join();
  ASSERT_EQ(piped.status, 0) << piped.err;
  const long long place_ms = std::llround(std::stod(JsonRaw(piped.out, "position_s")) * 1000.0);
  char place[64];
  std::snprintf(place, sizeof place, "0000 / 00 / 00     00:00:%02lld.%03lld", place_ms / 1000, place_ms % 1000);
  const std::string piped_line = JsonField(piped.out, "archive_line");
  EXPECT_EQ(piped_line.substr(piped_line.size() - std::string(place).size()), place) << piped_line;
  EXPECT_EQ(JsonField(piped.out, "time_source"), "position");
}

// Received control characters reach a terminal as pictures (a backspace would
// erase what came before, a carriage return write over the line); a file and JSON
// get the bytes as they arrived.
TEST(CliReceive, ControlCharactersOnATerminalShowAsPictures) {
  ScratchDir dir;
  const std::string backspaces = Send(dir, "bs.wav", "pay 1000\b\b\b\b9999 rub");
  const std::string carriage = Send(dir, "cr.wav", "line1\rline2");
  const clitest::Run shown = RunOnTerminal(dir, {"receive", backspaces, carriage});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\npay 1000\xE2\x90\x88\xE2\x90\x88\xE2\x90\x88\xE2\x90\x88" "9999 rub\n"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\nline1\xE2\x90\x8Dline2\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find('\b'), std::string::npos);
  EXPECT_EQ(shown.out.find('\r'), std::string::npos);

  const clitest::Run filed = RunCli(dir, {"receive", backspaces});
  EXPECT_NE(filed.out.find("\npay 1000\b\b\b\b9999 rub\n"), std::string::npos) << filed.out;
  const clitest::Run json = RunOnTerminal(dir, {"receive", "--json", carriage});
  EXPECT_NE(json.out.find("\"text\":\"line1\\rline2\""), std::string::npos) << json.out;
}

}  // namespace

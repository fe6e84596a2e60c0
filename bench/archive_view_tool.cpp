// The archive view on large archives: how soon its first rows show, how long it takes to
// have read everything, its peak memory, and how soon SIGTERM ends the program while it
// is still reading. Six archives of the given size (60 MB by default) are made in a
// scratch folder: entries with their index, the same log without its index (an old
// archive), a log of one header and one huge line, and the indexed one edited by hand
// (a line added at the top, an entry in the middle deleted, every entry edited). Each is opened in a fresh
// process of this tool: the real main window (offscreen unless QT_QPA_PLATFORM says
// otherwise), "Архив" pressed, the view's state polled from another thread.
//   build/release/bench/archive_view_tool [megabytes]
// Prints a table.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "core/station_core.h"
#include "link/archive.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "platform/archive_view.h"
#include "platform/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Peak resident memory of this process, MB.
double PeakRssMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return -1;
}

// Entries of 20..400 characters (some of several lines) with their index records.
void MakeIndexedLog(const std::string& dir, std::uint64_t bytes) {
  std::ofstream log(dir + "/log.txt", std::ios::binary), index(dir + "/log.txt.idx", std::ios::binary);
  std::mt19937 random(1);
  std::uint64_t at = 0;
  for (int n = 0; at < bytes; ++n) {
    FrameReport r;
    r.text = "message " + std::to_string(n) + " " + std::string(20 + random() % 380, static_cast<char>('a' + n % 26));
    if (n % 5 == 0) r.text += "\nop@example.org\n";
    r.match = n % 4 != 0;
    r.crc = static_cast<std::uint16_t>(n);
    r.digits = {'1', '2', '3', '4'};
    r.time = ArchiveTime{2026, 1 + n % 12, 1 + n % 28, n % 24, n % 60, n % 60, n % 1000};
    r.mode = 102;
    r.receivers = kHeardByClassic;
    r.frequency_offset_hz = static_cast<double>(n % 40) - 20.0;
    r.snr_db = -2.0;
    r.entry = FormatArchiveEntry(r.crc, r.digits.data(), r.match, reinterpret_cast<const unsigned char*>(r.text.c_str()),
                                 r.time);
    log << r.entry;
    index << EncodeIndexRecord(IndexRecordOf(r, at));
    at += r.entry.size();
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The indexed archive of `from` as an operator edits it by hand: a line added at the top
// (every entry moved), one entry in the middle deleted (every later one moved back), or
// every entry edited (no record agrees with anything: the most the search costs).
enum class Edit { LineAtTop, OneDeleted, EveryEntry };
void MakeEditedLog(const std::string& from, const std::string& dir, Edit edit) {
  std::string log = ReadAll(from + "/log.txt");
  if (edit == Edit::EveryEntry) {
    for (std::size_t at = log.find("message "); at != std::string::npos; at = log.find("message ", at + 1)) log[at] = 'M';
  } else if (edit == Edit::OneDeleted) {
    const std::string header = "\r\n\r\n------------   ";
    const std::size_t first = log.find(header, log.size() / 2) + 4;
    const std::size_t next = log.find(header, first) + 4;
    log.erase(first, next - first);
  } else {
    log.insert(0, "My notes of the contest, 2026\r\n");
  }
  std::ofstream(dir + "/log.txt", std::ios::binary) << log;
  std::filesystem::copy_file(from + "/log.txt.idx", dir + "/log.txt.idx");
}

void MakeOneLineLog(const std::string& dir, std::uint64_t bytes) {
  std::ofstream log(dir + "/log.txt", std::ios::binary);
  log << "------------   CRC 1234 = 1234 \xD3\xF1\xEF\xE5\xF8\xED\xEE     2026 / 01 / 01     00:00:00.000\r\n\r\n";
  const std::string block(1 << 20, 'x');
  for (std::uint64_t n = 0; n < bytes; n += block.size()) log << block;
}

// In the child: the view of `dir`'s archive. With `hold`, it tells the parent it is open
// and keeps the message loop running until a signal ends it; else it measures and
// prints "first_rows_ms all_read_ms rows peak_mb details_ms text_bytes".
int View(const std::string& dir, bool hold) {
  int argc = 1;
  static char name[] = "archive_view_tool";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (!platform::InitUi(argc, argv)) return 2;
  platform::CloseOnSignals();
  // The window's pieces, without the station's threads.
  static StationCore core;
  static const std::shared_ptr<ListenerQueue> events = core.events().Listen("window", 64);
  static SoundLines sound;
  static WaterfallRowRing waterfall;
  static SettingsBoard settings;
  static SettingsValues record = kDefaultSettings;
  static MainWindow window(
      WindowWiring{core.flags(), core.send_queue(), core.transmit_path(), sound, waterfall, settings, *events}, record,
      dir);
  if (window.Create() == nullptr) return 3;
  const Clock::time_point pressed = Clock::now();
  window.WndProc(window.main_window, platform::WM_COMMAND, platform::MakeWParam(kIdArchive, platform::BN_CLICKED), 0);
  if (hold) {
    std::printf("open\n");
    std::fflush(stdout);
    return platform::RunMessageLoop();
  }
  std::thread watcher([pressed] {
    Clock::time_point first{}, all{};
    platform::ArchiveViewState s;
    for (;;) {
      s = platform::GetArchiveViewState(window.main_window);
      const Clock::time_point now = Clock::now();
      if (s.rows > 0 && first == Clock::time_point{}) first = now;
      if (!s.loading) {
        all = now;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The oldest entry's details: read from wherever it lies.
    const Clock::time_point asked = Clock::now();
    if (s.rows > 0) platform::SelectArchiveViewRow(window.main_window, s.rows - 1);
    const std::string text = platform::GetArchiveViewState(window.main_window).details_text;
    const double details = Ms(Clock::now() - asked);
    std::printf("%.1f %.1f %zu %.1f %.1f %zu\n", first == Clock::time_point{} ? -1.0 : Ms(first - pressed),
                Ms(all - pressed), s.rows, PeakRssMb(), details, text.size());
    std::fflush(stdout);
    platform::DestroyWindow(window.main_window);
  });
  const int code = platform::RunMessageLoop();
  watcher.join();
  return code;
}

// Runs this tool as a child on `dir`; its one line of output.
std::string RunChild(const char* self, const std::string& dir, bool hold, double* exit_ms) {
  int out[2];
  if (::pipe(out) != 0) return "";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::execl(self, self, hold ? "--hold" : "--view", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  if (hold) {
    // Right after the view showed its first rows: the rest is still to be read.
    const Clock::time_point sent = Clock::now();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    *exit_ms = Ms(Clock::now() - sent);
  } else {
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--view") == 0 || std::strcmp(argv[1], "--hold") == 0))
    return View(argv[2], std::strcmp(argv[1], "--hold") == 0);
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 60;
  const std::uint64_t bytes = megabytes << 20;
  char pattern[] = "/tmp/veskor-archive-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string root = pattern;
  struct Archive {
    const char* what;
    std::string dir;
  };
  const Archive archives[] = {{"entries with index", root + "/indexed"},
                              {"entries without index", root + "/old"},
                              {"one huge line", root + "/line"},
                              {"with index, a line added at the top", root + "/top"},
                              {"with index, an entry in the middle deleted", root + "/deleted"},
                              {"with index, every entry edited", root + "/every"}};
  for (const Archive& a : archives) std::filesystem::create_directory(a.dir);
  MakeIndexedLog(archives[0].dir, bytes);
  std::filesystem::copy_file(archives[0].dir + "/log.txt", archives[1].dir + "/log.txt");
  MakeOneLineLog(archives[2].dir, bytes);
  MakeEditedLog(archives[0].dir, archives[3].dir, Edit::LineAtTop);
  MakeEditedLog(archives[0].dir, archives[4].dir, Edit::OneDeleted);
  MakeEditedLog(archives[0].dir, archives[5].dir, Edit::EveryEntry);

  std::printf("| archive (%llu MB) | first rows, ms | all read, ms | entries | peak memory, MB | oldest entry's text, ms | SIGTERM while reading to exit, ms |\n",
              static_cast<unsigned long long>(megabytes));
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const Archive& a : archives) {
    double first = 0, all = 0, peak = 0, details = 0, exit_ms = -1;
    std::size_t rows = 0, text = 0;
    const std::string line = RunChild(argv[0], a.dir, false, nullptr);
    std::sscanf(line.c_str(), "%lf %lf %zu %lf %lf %zu", &first, &all, &rows, &peak, &details, &text);
    RunChild(argv[0], a.dir, true, &exit_ms);
    std::printf("| %s | %.0f | %.0f | %zu | %.0f | %.1f | %.0f |\n", a.what, first, all, rows, peak, details, exit_ms);
  }
  // How many entries the index still vouches for, and how long finding them takes alone.
  std::printf("\n| archive | entries | confirmed by the index | catalogue alone, ms |\n|---|---|---|---|\n");
  for (const Archive& a : archives) {
    const std::string log = ReadAll(a.dir + "/log.txt"), index = ReadAll(a.dir + "/log.txt.idx");
    const ArchiveBytesInMemory log_bytes(log), index_bytes(index);
    const Clock::time_point t0 = Clock::now();
    ArchiveCatalogue catalogue(log_bytes, index.empty() ? nullptr : &index_bytes);
    std::vector<ArchiveSpan> spans;
    while (catalogue.Step(spans)) {
    }
    const double ms = Ms(Clock::now() - t0);
    std::size_t confirmed = 0;
    for (const ArchiveSpan& span : spans) confirmed += span.record_at >= 0;
    std::printf("| %s | %zu | %zu | %.0f |\n", a.what, spans.size(), confirmed, ms);
  }
  std::filesystem::remove_all(root);
  return 0;
}

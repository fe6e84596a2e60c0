// libFuzzer target: arbitrary code streams through a receiver's frame machine, as the
// modem would put them on the receive ring.
//
// Input: the first byte picks the form and the drain size. Bit 0 clear: every further
// byte is one code (0..255, what the modem delivers). Bit 0 set: every four bytes are
// one little-endian signed 32-bit code (any value). Bits 1..7: codes per drain minus
// one, times 37, so frames split across drains anywhere. A fresh machine per input
// keeps runs reproducible; the receive path is made once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/archive_index.h"
#include "link/frame_machine.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "link_receive_fuzz: %s\n", what);
    std::abort();
  }
}

StationTime FixedTime() { return StationTime{ArchiveTime{2024, 3, 5, 14, 3, 7, 45}, 1709647387045}; }

// A sink that checks what it is told and stores every entry, as the archive writer does.
class CheckingSink final : public FrameSink {
 public:
  explicit CheckingSink(std::string folder) : folder_(std::move(folder)) {}
  void FrameStarted(bool) override {
    Check(!open_, "a frame started while one was open");
    open_ = true;
    shown_ = 0;
  }
  void FrameText(std::string_view text) override {
    Check(open_, "text outside a frame");
    Check(!text.empty(), "empty text told");
    shown_ += text.size();
    Check(shown_ <= FrameMachine::kBodyLimit, "more text than a body holds");
  }
  void FrameEnded(FrameReport& report) override {
    Check(open_, "a frame ended that never started");
    open_ = false;
    Check(report.text.size() <= FrameMachine::kBodyLimit, "frame text too long");
    Check(!report.cut() || !report.match, "a cut frame passed");
    const std::string header = report.entry.substr(0, report.entry.find("\r\n"));
    for (const char c : header) Check(static_cast<unsigned char>(c) >= 0x20, "a control byte in the header");
    StoreArchiveEntry(ArchivePath(folder_), report);
  }
  bool open() const { return open_; }
  void Reset() { open_ = false; }

 private:
  std::string folder_;
  bool open_ = false;
  std::size_t shown_ = 0;
};

struct Env {
  Env() {
    char pattern[] = "/tmp/veskor-link-fuzz-XXXXXX";
    Check(::mkdtemp(pattern) != nullptr, "no scratch directory");
    folder = pattern;
  }
  ~Env() {
    std::remove(ArchivePath(folder).c_str());
    std::remove(ArchiveIndexPath(ArchivePath(folder)).c_str());
    ::rmdir(folder.c_str());
  }
  std::string folder;
  ReceivePath rx;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  if (size == 0) return 0;
  ReceivePath& rx = env.rx;
  const bool wide = (data[0] & 1) != 0;
  const size_t per_drain = 1 + static_cast<size_t>(data[0] >> 1) * 37;
  ++data;
  --size;

  rx.codes.Drain();
  CheckingSink sink(env.folder);
  auto machine = std::make_unique<FrameMachine>(rx, sink, FixedTime);

  size_t pending = 0;
  const size_t step = wide ? 4 : 1;
  for (size_t i = 0; i + step <= size; i += step) {
    int32_t code = data[i];
    if (wide) {
      uint32_t u = 0;
      for (size_t k = 0; k < 4; ++k) u |= static_cast<uint32_t>(data[i + k]) << (8 * k);
      std::memcpy(&code, &u, sizeof code);
    }
    rx.codes.Push(code);
    if (++pending == per_drain) {
      machine->Drain();
      pending = 0;
    }
    Check(machine->body_count() >= 0 && machine->body_count() <= FrameMachine::kBodyLimit, "body count out of range");
  }
  machine->Drain();

  const int state = machine->state();
  Check(state >= FrameMachine::kWaitStart && state <= FrameMachine::kCheckDigits, "bad receive state");
  Check(sink.open() == machine->open(), "the sink and the frame machine disagree on an open frame");
  Check(rx.codes.Empty(), "receive ring not drained");
  machine->Close();
  Check(!sink.open(), "a frame left open at closing");
  std::remove(ArchivePath(env.folder).c_str());
  std::remove(ArchiveIndexPath(ArchivePath(env.folder)).c_str());
  return 0;
}

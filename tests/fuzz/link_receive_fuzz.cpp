// libFuzzer target: arbitrary code streams through the link controller's
// receive processing, as the modem would put them on the receive ring.
//
// Input: the first byte picks the form and the tick size. Bit 0 clear: every
// further byte is one code (0..255, what the modem delivers). Bit 0 set: every
// four bytes are one little-endian signed 32-bit code (any value). Bits 1..7:
// codes per tick minus one, times 37, so frames split across ticks anywhere.
// A fresh controller per input keeps runs reproducible; the station is built
// once, since its audio rings are large.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/archive_index.h"
#include "link/link_controller.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "link_receive_fuzz: %s\n", what);
    std::abort();
  }
}

// A window that only checks what it is given.
class CheckingWindow : public LinkWindow {
 public:
  void UpdateIcon() override {}
  void AppendReceivedText(const unsigned char* text) override {
    Check(text[0] != 0 && text[1] == 0, "typed text is not one character");
  }
  void SetReceivedText(const unsigned char* text) override {
    Check(std::strlen(reinterpret_cast<const char*>(text)) <= LinkController::kBodyLimit, "pane text too long");
  }
  void SetStatusText(const char* text) override { Check(std::strlen(text) < 32, "status text too long"); }
  void FocusArchiveButton() override {}
};

ArchiveTime FixedTime() { return ArchiveTime{2024, 3, 5, 14, 3, 7, 45}; }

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
  LinkFlags flags;
  SendSlot send;
  TransmitPath tx;
  ReceivePath rx;
  CheckingWindow window;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  if (size == 0) return 0;
  LinkFlags& flags = env.flags;
  ReceivePath& rx = env.rx;
  const bool wide = (data[0] & 1) != 0;
  const size_t per_tick = 1 + static_cast<size_t>(data[0] >> 1) * 37;
  ++data;
  --size;

  rx.codes.Drain();
  flags.receiving.store(0);
  flags.last_frame_passed.store(0);
  const std::string folder = env.folder;
  auto link = std::make_unique<LinkController>(
      LinkPaths{flags, env.send, env.tx, rx}, env.window, nullptr,
      [folder](const FrameReport& report) { return StoreArchiveEntry(ArchivePath(folder), report); }, FixedTime);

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
    if (++pending == per_tick) {
      link->Tick();
      pending = 0;
    }
    Check(link->body_count() >= 0 && link->body_count() <= LinkController::kBodyLimit, "body count out of range");
  }
  link->Tick();

  const int state = link->receive_state();
  Check(state >= LinkController::kWaitStart && state <= LinkController::kCheckDigits, "bad receive state");
  Check(flags.receiving.load() == (state != LinkController::kWaitStart ? 1 : 0), "receiving disagrees with the frame machine");
  Check(rx.codes.Empty(), "receive ring not drained");
  std::remove(ArchivePath(env.folder).c_str());
  std::remove(ArchiveIndexPath(ArchivePath(env.folder)).c_str());
  return 0;
}

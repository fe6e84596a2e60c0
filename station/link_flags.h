#pragma once
// The flags between the window and the link thread: the window asks for a
// transmission (with the text, in a slot of its own) and shows the link's state in
// its icon and button; the driver thread looks at them before it replaces the modem.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

struct LinkFlags {
  // A transmission is asked for: raised by the window, taken and cleared by the link.
  std::atomic<int32_t> send_requested{0};
  // Written by the link thread: a transmission runs (until its hold-off ends), a frame
  // is being received, the last frame passed its check (the window clears it too).
  std::atomic<int32_t> transmitting{0};
  std::atomic<int32_t> receiving{0};
  std::atomic<int32_t> last_frame_passed{0};
};

// The text of the asked transmission, Windows-1251, handed from the window to the
// link thread with the request.
class SendSlot {
 public:
  void Put(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    text_ = std::move(text);
  }
  std::optional<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    std::optional<std::string> out;
    out.swap(text_);
    return out;
  }

 private:
  std::mutex lock_;
  std::optional<std::string> text_;
};

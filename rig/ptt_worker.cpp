// The worker thread behind every Ptt: the latest request wins, every request
// settles (carried out or failed), and the owner never waits on the port.
#include "rig/ptt_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace radio {
namespace {

// What the owner waits beyond the timeout for the worker to close the port.
constexpr int kCloseMarginMs = 150;

// What the worker and the owner share; the worker holds it too, so an owner
// that stops waiting for a stuck worker can let it finish alone.
struct Shared {
  Shared(const PttConfig& c, PttDriverMaker m) : config(c), make(std::move(m)) {}
  const PttConfig config;
  const PttDriverMaker make;

  std::mutex lock;  // guards the fields below up to last_error; never held across a port call
  std::condition_variable wake;
  bool wanted = false;
  uint64_t wanted_seq = 0;
  bool quit = false;
  std::string last_error;

  bool dial_asked = false;  // a dial reading asked for (guarded by lock)
  DialReading dial;         // the latest one (guarded by lock)

  std::atomic<uint64_t> asked{0};  // the latest request's number
  std::atomic<uint64_t> done{0};   // the latest request carried out (or failed)
  std::atomic<bool> keyed{false};
  std::atomic<int32_t> failures{0};
  std::atomic<uint64_t> dial_readings{0};
  std::atomic<bool> finished{false};
};

using Clock = std::chrono::steady_clock;

// When the dial is read, and what of it: the mode costs more on some rigs than the
// frequency (a daemon's answer of two lines), so it is asked at the first reading, after
// the frequency changed (a band changed, its mode with it) and every kDialModeMs.
struct DialSchedule {
  Clock::time_point next_read = Clock::now();  // the first reading at once
  Clock::time_point mode_due = Clock::now();
  DialReading last;
};

// A dial reading, published.
void ReadDial(Shared& s, PttDriver& driver, DialSchedule& when) {
  DialReading reading;
  std::string error;
  const auto now = Clock::now();
  bool with_mode = now >= when.mode_due || when.last.hz == 0;
  bool ok = driver.ReadDial(reading, with_mode, error);
  if (ok && !with_mode && reading.hz != when.last.hz) {
    with_mode = true;
    ok = driver.ReadDial(reading, true, error);
  }
  if (!ok) {
    reading = DialReading{};
  } else if (with_mode) {
    when.mode_due = now + std::chrono::milliseconds(kDialModeMs);
  } else {
    reading.mode = when.last.mode;
  }
  when.last = reading;
  when.next_read = Clock::now() + std::chrono::milliseconds(ok ? kDialPollMs : kDialRetryMs);
  std::lock_guard<std::mutex> guard(s.lock);
  s.dial = reading;
  s.dial_readings.fetch_add(1);
}

void Work(const std::shared_ptr<Shared>& s) {
  const std::unique_ptr<PttDriver> driver = s->make(s->config);
  const bool reads_dial = s->config.read_dial && driver->ReadsDial();
  DialSchedule dial;
  uint64_t done = 0;
  for (;;) {
    bool on = false;
    uint64_t seq = 0;
    bool read = false;
    {
      std::unique_lock<std::mutex> guard(s->lock);
      // The line keyed, or asked to be, is never interrupted by a reading.
      const auto reading_due = [&] {
        return reads_dial && !s->wanted && !s->keyed.load() && (s->dial_asked || Clock::now() >= dial.next_read);
      };
      const auto woken = [&] { return s->quit || s->wanted_seq != done || reading_due(); };
      if (reads_dial && !s->wanted && !s->keyed.load())
        s->wake.wait_until(guard, dial.next_read, woken);
      else
        s->wake.wait(guard, woken);
      if (s->wanted_seq != done) {
        on = s->wanted;
        seq = s->wanted_seq;
      } else if (s->quit) {
        break;  // nothing left to do
      } else if (reading_due()) {
        s->dial_asked = false;
        read = true;
      } else {
        continue;
      }
    }
    if (read) {
      ReadDial(*s, *driver, dial);
      continue;
    }
    std::string error;
    if (driver->SetPtt(on, error)) {
      s->keyed.store(on);
    } else {
      if (on) s->keyed.store(false);  // a failed release may have left it keyed
      {
        std::lock_guard<std::mutex> guard(s->lock);
        s->last_error = error;
      }
      s->failures.fetch_add(1);
    }
    done = seq;
    s->done.store(seq);
  }
  driver->Close();
  s->finished.store(true);
}

class WorkerPtt final : public Ptt {
 public:
  WorkerPtt(const PttConfig& config, PttDriverMaker make)
      : s_(std::make_shared<Shared>(config, std::move(make))) {
    worker_ = std::thread(Work, s_);
  }

  ~WorkerPtt() override {
    // A Ptt that never keyed has nothing to release and opens nothing now. A
    // release asked last is waited for (on its way) or was carried out: confirmed,
    // or failed and said so, when another try would only wait as long again.
    bool release = false;
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      release = s_->wanted_seq != 0 && s_->wanted;
    }
    if (release) Request(false);
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      s_->quit = true;
    }
    s_->wake.notify_one();
    // One request's time (a driver keeps each within about the timeout) and a
    // little for closing; a rig that holds its port call longer is left to it.
    const int wait_ms = s_->config.timeout_ms + kCloseMarginMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!s_->finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (s_->finished.load()) {
      worker_.join();
    } else {
      worker_.detach();  // stuck in a port call: it ends alone, holding its own share
    }
  }

  void Request(bool on) override {
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      s_->wanted = on;
      s_->wanted_seq += 1;
      s_->asked.store(s_->wanted_seq);
    }
    s_->wake.notify_one();
  }
  bool Settled() const override { return s_->done.load() == s_->asked.load(); }
  bool Keyed() const override { return s_->keyed.load(); }
  int32_t Failures() const override { return s_->failures.load(); }
  std::string LastError() const override {
    std::lock_guard<std::mutex> guard(s_->lock);
    return s_->last_error;
  }
  std::uint64_t Dial(DialReading& out) const override {
    std::lock_guard<std::mutex> guard(s_->lock);
    out = s_->dial;
    return s_->dial_readings.load();
  }
  void RequestDialReading() override {
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      s_->dial_asked = true;
    }
    s_->wake.notify_one();
  }

 private:
  std::shared_ptr<Shared> s_;
  std::thread worker_;
};

// A driver that refuses every request with the same reason and opens nothing.
class RefusingDriver final : public PttDriver {
 public:
  explicit RefusingDriver(std::string why) : why_(std::move(why)) {}
  bool SetPtt(bool, std::string& error) override {
    error = why_;
    return false;
  }
  void Close() override {}

 private:
  const std::string why_;
};

}  // namespace

std::unique_ptr<Ptt> MakeRefusingPtt(const PttConfig& config, std::string why) {
  return MakeWorkerPtt(config, [why = std::move(why)](const PttConfig&) { return std::make_unique<RefusingDriver>(why); });
}

std::unique_ptr<Ptt> MakeWorkerPtt(const PttConfig& config, PttDriverMaker make) {
  return std::make_unique<WorkerPtt>(config, std::move(make));
}

}  // namespace radio

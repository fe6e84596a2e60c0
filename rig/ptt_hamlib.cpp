// Keying over the rig-control library: every call into it is made on one worker
// thread per Ptt, because a rig that does not answer can hold a call for the
// whole of its timeout. Callers only post the state they want and read back
// atomics.
//
// CAT opens the chosen rig model on its port (a serial device, or host:port of
// a network rig daemon). RTS and DTR use the library's keying-only port
// handling: its "dummy" rig with the PTT line of the given serial port.
#include <hamlib/rig.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "rig/ptt.h"

namespace radio {
namespace {

// The library's short text for an error code, without its line break.
std::string ErrorText(int rc) {
  std::string text = rigerror2(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void QuietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

// One open rig. Only the worker thread touches it.
class HamlibRig {
 public:
  ~HamlibRig() { Close(); }

  // Sets the PTT; opens the rig first when needed. On failure the rig is
  // closed, so the next call starts afresh; `error` says why.
  bool SetPtt(const PttConfig& config, bool on, std::string& error) {
    if (rig_ == nullptr && !Open(config, error)) return false;
    const int rc = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    if (rc != RIG_OK) {
      error = std::string(on ? "keying" : "releasing") + " failed: " + ErrorText(rc);
      Close();
      return false;
    }
    return true;
  }

  void Close() {
    if (rig_ == nullptr) return;
    rig_close(rig_);
    rig_cleanup(rig_);
    rig_ = nullptr;
  }

 private:
  bool SetConf(const char* name, const std::string& value, std::string& error) {
    const int rc = rig_set_conf(rig_, rig_token_lookup(rig_, name), value.c_str());
    if (rc == RIG_OK) return true;
    error = std::string("bad setting ") + name + "=" + value + ": " + ErrorText(rc);
    return false;
  }

  bool Open(const PttConfig& config, std::string& error) {
    QuietLibrary();
    // The library retries a missing device for seconds; a path that is not
    // there fails at once.
    if (!config.port.empty() && config.port[0] == '/' && ::access(config.port.c_str(), F_OK) != 0) {
      error = "cannot open " + config.port + ": " + std::strerror(errno);
      return false;
    }
    const bool cat = config.method == PttMethod::Cat;
    const rig_model_t model = cat ? static_cast<rig_model_t>(config.rig_model) : RIG_MODEL_DUMMY;
    rig_ = rig_init(model);
    if (rig_ == nullptr) {
      error = "unknown rig model " + std::to_string(model);
      return false;
    }
    bool ok = SetConf("timeout", std::to_string(config.timeout_ms), error) && SetConf("retry", "0", error);
    if (cat) {
      // Keyed by command even where the model's own default is another way (the dummy has none).
      if (ok) ok = SetConf("ptt_type", "RIG", error);
      if (ok && !config.port.empty()) ok = SetConf("rig_pathname", config.port, error);
      // A speed means nothing to a rig reached over the network.
      if (ok && config.speed > 0 && rig_->caps->port_type == RIG_PORT_SERIAL) {
        ok = SetConf("serial_speed", std::to_string(config.speed), error);
      }
    } else {
      if (config.port.empty()) {
        error = "no serial port given for the PTT line";
        ok = false;
      }
      if (ok) ok = SetConf("ptt_type", config.method == PttMethod::Rts ? "RTS" : "DTR", error);
      if (ok) ok = SetConf("ptt_pathname", config.port, error);
    }
    const int rc = ok ? rig_open(rig_) : RIG_OK;
    if (ok && rc != RIG_OK) {
      error = "cannot open " + (config.port.empty() ? std::string("the rig") : config.port) + ": " + ErrorText(rc);
      ok = false;
    }
    if (!ok) {
      rig_cleanup(rig_);
      rig_ = nullptr;
    }
    return ok;
  }

  RIG* rig_ = nullptr;
};

// What the worker and the owner share; the worker holds it too, so an owner
// that stops waiting for a stuck worker can let it finish alone.
struct Shared {
  explicit Shared(const PttConfig& c) : config(c) {}
  const PttConfig config;

  std::mutex lock;  // guards the three fields below; never held across a rig call
  std::condition_variable wake;
  bool wanted = false;
  uint64_t wanted_seq = 0;
  bool quit = false;
  std::string last_error;  // under lock

  std::atomic<uint64_t> asked{0};  // the latest request's number
  std::atomic<uint64_t> done{0};   // the latest request carried out (or failed)
  std::atomic<bool> keyed{false};
  std::atomic<int32_t> failures{0};
  std::atomic<bool> finished{false};
};

void Work(const std::shared_ptr<Shared>& s) {
  // A daemon that went away must give an error, not a SIGPIPE for the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  HamlibRig rig;
  uint64_t done = 0;
  for (;;) {
    bool on = false;
    uint64_t seq = 0;
    {
      std::unique_lock<std::mutex> guard(s->lock);
      s->wake.wait(guard, [&] { return s->quit || s->wanted_seq != done; });
      if (s->wanted_seq == done) break;  // quit, nothing left to do
      on = s->wanted;
      seq = s->wanted_seq;
    }
    std::string error;
    if (rig.SetPtt(s->config, on, error)) {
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
  rig.Close();
  s->finished.store(true);
}

class HamlibPtt final : public Ptt {
 public:
  explicit HamlibPtt(const PttConfig& config) : s_(std::make_shared<Shared>(config)) {
    worker_ = std::thread(Work, s_);
  }

  ~HamlibPtt() override {
    // A Ptt that never keyed has nothing to release and opens nothing now.
    if (s_->asked.load() != 0) Request(false);
    {
      std::lock_guard<std::mutex> guard(s_->lock);
      s_->quit = true;
    }
    s_->wake.notify_one();
    // Releasing takes one open and one command at most; closing one more.
    const int wait_ms = 3 * s_->config.timeout_ms + 500;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (!s_->finished.load() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (s_->finished.load()) {
      worker_.join();
    } else {
      worker_.detach();  // stuck in the library: it ends alone, holding its own share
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

 private:
  std::shared_ptr<Shared> s_;
  std::thread worker_;
};

int AddModel(const struct rig_caps* caps, rig_ptr_t data) {
  auto* models = static_cast<std::vector<RigModel>*>(data);
  models->push_back({static_cast<int>(caps->rig_model), std::string(caps->mfg_name) + " " + caps->model_name});
  return 1;  // go on
}

}  // namespace

std::unique_ptr<Ptt> MakePtt(const PttConfig& config) {
  if (config.method == PttMethod::None) return nullptr;
  return std::make_unique<HamlibPtt>(config);
}

std::vector<RigModel> ListRigModels() {
  QuietLibrary();
  static std::once_flag loaded;
  std::call_once(loaded, [] { rig_load_all_backends(); });
  std::vector<RigModel> models;
  rig_list_foreach(AddModel, &models);
  std::sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) { return a.number < b.number; });
  return models;
}

}  // namespace radio

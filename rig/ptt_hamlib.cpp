// Keying over the rig-control library: every call into it is made on the Ptt's
// worker thread (rig/ptt_worker.h), because a rig that does not answer can hold
// a call for the whole of its timeout.
//
// CAT opens the chosen rig model on its port; a network rig daemon (the
// daemon's model, or the dummy given a HOST:PORT) is reached through our own
// client (rig/daemon_ptt.h), as on Windows. RTS and DTR use the library's
// keying-only port handling: its "dummy" rig with the PTT line of the given
// serial port.
#include <hamlib/rig.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rig/daemon_ptt.h"
#include "rig/ptt.h"
#include "rig/ptt_worker.h"

namespace radio {
namespace {

// The library's short text for an error code, without its line break.
std::string ErrorText(int rc) {
  std::string text = rigerror2(rc);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// " (detail)": the library's or the system's own words, after our reason.
std::string InBrackets(const std::string& detail) { return detail.empty() ? std::string() : " (" + detail + ")"; }

// Quiet, and every backend registered once, before any other call: after that
// the library's model table is only read, from any thread.
void QuietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
  });
}

// "модель 1035 (Yaesu FT-817)".
std::string ModelName(const struct rig_caps& caps) {
  return "модель " + std::to_string(caps.rig_model) + " (" + caps.mfg_name + " " + caps.model_name + ")";
}

bool NetworkPort(const struct rig_caps& caps) {
  return caps.port_type == RIG_PORT_NETWORK || caps.port_type == RIG_PORT_UDP_NETWORK;
}

// CAT that goes to a network rig daemon through our own client: the daemon's
// model with its address (or none: the daemon's default place), or the dummy,
// which reaches nothing, given a HOST:PORT.
bool ThroughDaemon(const PttConfig& config) {
  if (config.method != PttMethod::Cat) return false;
  if (config.rig_model == RIG_MODEL_NETRIGCTL) return true;
  return config.rig_model == RIG_MODEL_DUMMY && IsDaemonAddress(config.port);
}

std::string CatProblem(const PttConfig& config) {
  const std::string& port = config.port;
  if (config.rig_model == RIG_MODEL_NETRIGCTL) {
    const std::string problem = DaemonAddressProblem(port);
    return problem.empty() ? problem : "модель 2 — сетевой демон рации: " + problem;
  }
  if (ThroughDaemon(config)) return "";
  QuietLibrary();
  const struct rig_caps* caps = rig_get_caps(static_cast<rig_model_t>(config.rig_model));
  if (caps == nullptr) return "неизвестная модель рации " + std::to_string(config.rig_model);
  if (IsDaemonAddress(port) && !NetworkPort(*caps)) {
    return ModelName(*caps) + " подключается не по сети, а задан адрес «" + port +
           "»: для сетевого демона рации нужна модель 2";
  }
  if (port.empty() || IsDaemonAddress(port)) return "";
  if (caps->port_type == RIG_PORT_NONE) {
    return ModelName(*caps) + " не обращается ни к какому порту, и «" + port +
           "» не был бы использован: выберите модель своей рации";
  }
  if (NetworkPort(*caps)) return ModelName(*caps) + " подключается по сети: нужен узел:порт, а не «" + port + "»";
  return "";
}

// One open rig. Only the worker thread touches it.
class HamlibRig final : public PttDriver {
 public:
  explicit HamlibRig(const PttConfig& config) : config_(config) {
    // Made on the worker thread: a daemon that went away must give an error
    // there, not a SIGPIPE for the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  }
  ~HamlibRig() override { Close(); }

  bool SetPtt(bool on, std::string& error) override {
    if (rig_ == nullptr && !Open(config_, error)) return false;
    const int rc = rig_set_ptt(rig_, RIG_VFO_CURR, on ? RIG_PTT_ON : RIG_PTT_OFF);
    if (rc != RIG_OK) {
      const char* what = rc == -RIG_ETIMEOUT ? "рация не отвечает"
                         : on                ? "рация не перешла на передачу"
                                             : "рация не перешла на приём";
      error = what + InBrackets(ErrorText(rc));
      Close();
      return false;
    }
    return true;
  }

  // With CAT the rig's own frequency and mode of its current VFO.
  bool ReadsDial() const override { return config_.method == PttMethod::Cat; }

  bool ReadDial(DialReading& out, bool with_mode, std::string& error) override {
    out = DialReading{};
    if (!ReadsDial()) return PttDriver::ReadDial(out, with_mode, error);
    if (rig_ == nullptr && !Open(config_, error)) return false;
    freq_t hz = 0;
    int rc = rig_get_freq(rig_, RIG_VFO_CURR, &hz);
    rmode_t mode = RIG_MODE_NONE;
    pbwidth_t width = 0;
    if (rc == RIG_OK && with_mode) rc = rig_get_mode(rig_, RIG_VFO_CURR, &mode, &width);
    if (rc != RIG_OK || !(hz >= 1.0)) {
      error = (rc == -RIG_ETIMEOUT ? std::string("рация не отвечает") : std::string("рация не сообщила частоту")) +
              InBrackets(rc != RIG_OK ? ErrorText(rc) : std::string());
      Close();
      return false;
    }
    out.hz = static_cast<std::int64_t>(hz + 0.5);
    if (mode != RIG_MODE_NONE) out.mode = rig_strrmode(mode);
    return true;
  }

  void Close() override {
    if (rig_ == nullptr) return;
    rig_close(rig_);
    rig_cleanup(rig_);
    rig_ = nullptr;
  }

 private:
  bool SetConf(const char* name, const std::string& value, std::string& error) {
    const int rc = rig_set_conf(rig_, rig_token_lookup(rig_, name), value.c_str());
    if (rc == RIG_OK) return true;
    error = "неверная настройка рации " + std::string(name) + "=" + value + InBrackets(ErrorText(rc));
    return false;
  }

  bool Open(const PttConfig& config, std::string& error) {
    QuietLibrary();
    // The library retries a missing device for seconds; a path that is not
    // there fails at once.
    if (!config.port.empty() && config.port[0] == '/' && ::access(config.port.c_str(), F_OK) != 0) {
      error = "не удалось открыть порт " + config.port + InBrackets(std::strerror(errno));
      return false;
    }
    const bool cat = config.method == PttMethod::Cat;
    const rig_model_t model = cat ? static_cast<rig_model_t>(config.rig_model) : RIG_MODEL_DUMMY;
    rig_ = rig_init(model);
    if (rig_ == nullptr) {
      error = "неизвестная модель рации " + std::to_string(model);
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
        error = "не указан последовательный порт линии PTT";
        ok = false;
      }
      if (ok) ok = SetConf("ptt_type", config.method == PttMethod::Rts ? "RTS" : "DTR", error);
      if (ok) ok = SetConf("ptt_pathname", config.port, error);
    }
    const int rc = ok ? rig_open(rig_) : RIG_OK;
    if (ok && rc != RIG_OK) {
      error = (config.port.empty() ? std::string("не удалось открыть рацию") : "не удалось открыть порт " + config.port) +
              InBrackets(ErrorText(rc));
      ok = false;
    }
    if (!ok) {
      rig_cleanup(rig_);
      rig_ = nullptr;
    }
    return ok;
  }

  const PttConfig config_;
  RIG* rig_ = nullptr;
};

int AddModel(const struct rig_caps* caps, rig_ptr_t data) {
  auto* models = static_cast<std::vector<RigModel>*>(data);
  models->push_back({static_cast<int>(caps->rig_model), std::string(caps->mfg_name) + " " + caps->model_name});
  return 1;  // go on
}

}  // namespace

std::string PttConfigProblem(const PttConfig& config) {
  switch (config.method) {
    case PttMethod::None: return "";
    case PttMethod::Cat: return CatProblem(config);
    case PttMethod::Rts:
    case PttMethod::Dtr: return SerialLineProblem(config);
  }
  return "";
}

std::unique_ptr<Ptt> MakePtt(const PttConfig& config) {
  if (config.method == PttMethod::None) return nullptr;
  if (std::string problem = PttConfigProblem(config); !problem.empty()) return MakeRefusingPtt(config, problem);
  if (ThroughDaemon(config)) return MakeDaemonPtt(config);
  return MakeWorkerPtt(config, [](const PttConfig& c) { return std::make_unique<HamlibRig>(c); });
}

std::vector<RigModel> ListRigModels() {
  QuietLibrary();
  std::vector<RigModel> models;
  rig_list_foreach(AddModel, &models);
  std::sort(models.begin(), models.end(), [](const RigModel& a, const RigModel& b) { return a.number < b.number; });
  return models;
}

bool CatOnlyThroughDaemon() { return false; }

}  // namespace radio

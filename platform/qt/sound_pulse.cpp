// platform/sound.h over the PulseAudio client library's asynchronous API: the
// introspection calls for the device lists, a stream of its own per SoundStream.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/cp1251.h"
#include "platform/sound.h"

namespace platform {
namespace {

constexpr char kClientName[] = "Veskor";
constexpr auto kAnswerTime = std::chrono::milliseconds(2000);  // to connect, list or open
constexpr auto kStallTime = std::chrono::milliseconds(kSoundStallMs);  // a block may take this long

struct Device {
  std::string name;         // the server's name, used to open it
  std::string description;  // what the operator sees
};

struct Query {
  SoundDirection direction;
  std::vector<Device> devices;
  bool done = false;
  bool ok = false;
};

template <class Info>
void OnDevice(pa_context*, const Info* info, int eol, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  if (eol != 0) {
    q->ok = eol > 0;
    q->done = true;
    return;
  }
  if (info == nullptr) return;
  Device d;
  d.name = info->name != nullptr ? info->name : "";
  d.description = info->description != nullptr ? info->description : d.name;
  q->devices.push_back(std::move(d));
}

void OnContextState(pa_context* ctx, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  switch (pa_context_get_state(ctx)) {
    case PA_CONTEXT_READY: {
      pa_operation* op = q->direction == SoundDirection::Input
                             ? pa_context_get_source_info_list(ctx, OnDevice<pa_source_info>, q)
                             : pa_context_get_sink_info_list(ctx, OnDevice<pa_sink_info>, q);
      if (op == nullptr) {
        q->done = true;
      } else {
        pa_operation_unref(op);
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      q->done = true;
      break;
    default:
      break;
  }
}

// Asks the server for its devices of one direction, in its order. False when no server
// answered in time (the list is then empty).
bool QueryDevices(SoundDirection direction, std::vector<Device>& out) {
  out.clear();
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return false;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), kClientName);
  Query q{direction, {}, false, false};
  if (ctx != nullptr) {
    pa_context_set_state_callback(ctx, OnContextState, &q);
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
      while (!q.done) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) break;
        if (pa_mainloop_poll(loop) < 0) break;
        if (pa_mainloop_dispatch(loop) < 0) break;
      }
      pa_context_set_state_callback(ctx, nullptr, nullptr);
      pa_context_disconnect(ctx);
    }
    pa_context_unref(ctx);
  }
  pa_mainloop_free(loop);
  if (!q.ok) return false;
  out = std::move(q.devices);
  return true;
}

}  // namespace

std::vector<std::string> ListSoundDevices(SoundDirection direction) {
  std::vector<Device> devices;
  std::vector<std::string> names;
  if (!QueryDevices(direction, devices)) return names;
  names.reserve(devices.size());
  for (const Device& d : devices) names.push_back(Utf8ToCp1251(d.description));
  return names;
}

// The server's names are its own ids of its devices: unique, and kept across restarts.
std::vector<SoundDevice> ListSoundDeviceIds(SoundDirection direction) {
  std::vector<Device> devices;
  std::vector<SoundDevice> out;
  if (!QueryDevices(direction, devices)) return out;
  out.reserve(devices.size());
  for (const Device& d : devices) out.push_back(SoundDevice{d.name, Utf8ToCp1251(d.description)});
  MakeSoundDeviceIdsUnique(out);
  return out;
}

// A stream runs its own main loop, driven by the calling thread with a deadline on every
// wait: a server that is gone, frozen or never answers ends the call with -1 after at
// most kStallTime, and nothing else ever waits on the server.
struct SoundStream::Impl {
  ~Impl() {
    // Disconnecting only queues a message on a non-blocking socket: never waits.
    if (stream != nullptr) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    if (context != nullptr) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop != nullptr) pa_mainloop_free(loop);
  }

  // Runs the main loop until `done` holds, the stream or its server fails, or `deadline`
  // passes. True when `done` holds.
  template <class Done>
  bool RunUntil(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      if (Broken()) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) return false;
      if (pa_mainloop_poll(loop) < 0) return false;
      if (pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
  }

  bool Broken() const {
    const pa_context_state_t cs = pa_context_get_state(context);
    if (cs == PA_CONTEXT_FAILED || cs == PA_CONTEXT_TERMINATED) return true;
    if (stream == nullptr) return false;
    const pa_stream_state_t ss = pa_stream_get_state(stream);
    return ss == PA_STREAM_FAILED || ss == PA_STREAM_TERMINATED;
  }

  SoundDirection direction = SoundDirection::Output;
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::vector<std::uint8_t> captured;  // recorded bytes not yet handed to Read
  std::size_t captured_at = 0;         // first of them
  bool failed = false;
};

namespace {

void Wake(pa_context*, void*) {}  // state changes are seen by RunUntil after the dispatch
void WakeStream(pa_stream*, void*) {}

}  // namespace

SoundStream::SoundStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundStream::~SoundStream() = default;

SoundDirection SoundStream::direction() const { return impl_->direction; }

std::unique_ptr<SoundStream> SoundStream::OpenDevice(SoundDirection direction, int device, const std::string& id,
                                                     const SoundFormat& format, SoundOpenError& why) {
  const auto block_bytes =
      static_cast<std::uint32_t>(format.block) * static_cast<std::uint32_t>(format.channels) * sizeof(std::int16_t);
  std::vector<Device> devices;
  if (!QueryDevices(direction, devices)) {
    why = SoundOpenError::NoServer;
    return nullptr;
  }
  // The server's name is the one it is opened by; a device the list lacks is not asked
  // for (a server could take another one in its place).
  std::string name;
  if (!id.empty()) {
    const auto named = std::find_if(devices.begin(), devices.end(), [&id](const Device& d) { return d.name == id; });
    if (named == devices.end()) {
      why = SoundOpenError::NoSuchDevice;
      return nullptr;
    }
    name = id;
  } else if (device >= 0) {
    if (static_cast<std::size_t>(device) >= devices.size()) {
      why = SoundOpenError::NoSuchDevice;
      return nullptr;
    }
    name = devices[static_cast<std::size_t>(device)].name;
  }

  auto impl = std::make_unique<Impl>();
  impl->direction = direction;
  impl->loop = pa_mainloop_new();
  if (impl->loop == nullptr) return nullptr;
  impl->context = pa_context_new(pa_mainloop_get_api(impl->loop), kClientName);
  if (impl->context == nullptr) return nullptr;
  pa_context_set_state_callback(impl->context, Wake, nullptr);
  why = SoundOpenError::NoServer;
  if (pa_context_connect(impl->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  pa_context* ctx = impl->context;
  if (!impl->RunUntil([ctx] { return pa_context_get_state(ctx) == PA_CONTEXT_READY; },
                      std::chrono::steady_clock::now() + kAnswerTime))
    return nullptr;

  why = SoundOpenError::Refused;
  pa_sample_spec sample_format{};
  sample_format.format = PA_SAMPLE_S16NE;
  sample_format.rate = static_cast<std::uint32_t>(format.rate);
  sample_format.channels = static_cast<std::uint8_t>(format.channels);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  if (direction == SoundDirection::Output) {
    // About 256 ms held by the server, four blocks: a shorter target makes the
    // server (and a monitor of the same sink) wake many times per block.
    attr.tlength = 4 * block_bytes;
    attr.minreq = block_bytes;
    attr.fragsize = static_cast<std::uint32_t>(-1);
  } else {
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = block_bytes;  // hand over one block at a time
  }
  impl->stream = pa_stream_new(impl->context, direction == SoundDirection::Output ? "playback" : "capture", &sample_format,
                               nullptr);
  if (impl->stream == nullptr) return nullptr;
  pa_stream_set_state_callback(impl->stream, WakeStream, nullptr);
  // A stream on a chosen device stays on it: when the device goes, the stream ends
  // rather than being moved to another one (the default device's stream follows the
  // default).
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                    PA_STREAM_AUTO_TIMING_UPDATE |
                                                    (name.empty() ? 0 : PA_STREAM_DONT_MOVE));
  const char* dev = name.empty() ? nullptr : name.c_str();
  const int connected = direction == SoundDirection::Output
                            ? pa_stream_connect_playback(impl->stream, dev, &attr, flags, nullptr, nullptr)
                            : pa_stream_connect_record(impl->stream, dev, &attr, flags);
  if (connected < 0) return nullptr;
  pa_stream* stream = impl->stream;
  if (!impl->RunUntil([stream] { return pa_stream_get_state(stream) == PA_STREAM_READY; },
                      std::chrono::steady_clock::now() + kAnswerTime)) {
    if (pa_context_get_state(ctx) != PA_CONTEXT_READY) why = SoundOpenError::NoServer;
    return nullptr;
  }
  return std::unique_ptr<SoundStream>(new SoundStream(std::move(impl)));
}

int SoundStream::Read(std::span<std::int16_t> samples) {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Input) return -1;
  auto* out = reinterpret_cast<std::uint8_t*>(samples.data());
  std::size_t have = 0;
  const std::size_t need = samples.size_bytes();
  const auto deadline = std::chrono::steady_clock::now() + kStallTime;
  while (have < need) {
    if (s.captured_at < s.captured.size()) {
      const std::size_t n = std::min(need - have, s.captured.size() - s.captured_at);
      std::memcpy(out + have, s.captured.data() + s.captured_at, n);
      have += n;
      s.captured_at += n;
      continue;
    }
    s.captured.clear();
    s.captured_at = 0;
    const void* data = nullptr;
    std::size_t length = 0;
    if (pa_stream_peek(s.stream, &data, &length) < 0) {
      s.failed = true;
      return -1;
    }
    if (length > 0) {
      // A hole in the recording (data == nullptr) is heard as silence.
      if (data != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        s.captured.assign(bytes, bytes + length);
      } else {
        s.captured.assign(length, 0);
      }
      pa_stream_drop(s.stream);
      continue;
    }
    pa_stream* stream = s.stream;
    if (!s.RunUntil([stream] { return pa_stream_readable_size(stream) > 0; }, deadline)) {
      s.failed = true;
      return -1;
    }
  }
  return 0;
}

int SoundStream::Write(std::span<const std::int16_t> samples) {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Output) return -1;
  const auto* in = reinterpret_cast<const std::uint8_t*>(samples.data());
  std::size_t done = 0;
  const std::size_t total = samples.size_bytes();
  const auto deadline = std::chrono::steady_clock::now() + kStallTime;
  while (done < total) {
    const std::size_t room = pa_stream_writable_size(s.stream);
    if (room == static_cast<std::size_t>(-1)) {
      s.failed = true;
      return -1;
    }
    if (room > 0) {
      const std::size_t n = std::min(room, total - done);
      if (pa_stream_write(s.stream, in + done, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        s.failed = true;
        return -1;
      }
      done += n;
      continue;
    }
    pa_stream* stream = s.stream;
    if (!s.RunUntil([stream] { return pa_stream_writable_size(stream) > 0; }, deadline)) {
      s.failed = true;
      return -1;
    }
  }
  // Hand what was written to the socket now rather than at the next wait.
  for (int i = 0; i < 4 && pa_mainloop_iterate(s.loop, 0, nullptr) > 0; ++i) {
  }
  if (s.Broken()) {
    s.failed = true;
    return -1;
  }
  return 0;
}

namespace {
void OnDrained(pa_stream*, int success, void* userdata) { *static_cast<int*>(userdata) = success ? 1 : -1; }
}  // namespace

int SoundStream::Drain() {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Output) return -1;
  int result = 0;
  pa_operation* op = pa_stream_drain(s.stream, OnDrained, &result);
  if (op == nullptr) {
    s.failed = true;
    return -1;
  }
  // What the server holds plays out in well under the stall time.
  const bool answered = s.RunUntil([&result] { return result != 0; }, std::chrono::steady_clock::now() + kStallTime);
  if (!answered) pa_operation_cancel(op);
  pa_operation_unref(op);
  if (!answered || result < 0) {
    s.failed = true;
    return -1;
  }
  return 0;
}

}  // namespace platform

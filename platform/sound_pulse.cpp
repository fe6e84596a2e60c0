// platform/sound.h over the PulseAudio client library: the introspection API for the
// device lists, the simple API for the streams.
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>

#include "platform/cp1251.h"
#include "platform/sound.h"

namespace platform {
namespace {

// Lists the sound server's devices and moves 16-bit samples through blocking streams. QueryDevices
// runs a private main loop whose callbacks gather the devices into a Query on its own stack until
// that is marked done. Opening a stream runs the same query first, turns the position into the
// server's name for the device, then connects through the simple API. Both listing and opening ask
// afresh, so a position stays meaningful while the server's list is unchanged. Once a transfer
// fails, the stream's failed flag turns later calls away before they reach the library.
constexpr char kClientName[] = "Veskor";
constexpr auto kAnswerTime = std::chrono::milliseconds(2000);

struct Device {
  std::string name;         // the server's name, used to open it
  std::string description;  // what the operator sees
};

// Filled by the callbacks while QueryDevices loops. `done` ends the loop; `ok` is set by a
// complete list alone, so `done` without `ok` means failure.
struct Query {
  SoundDirection direction;
  std::vector<Device> devices;
  bool done = false;
  bool ok = false;
};

// Runs once per device with `eol` 0, then a last time with it positive at the end of the list or
// negative on an error. A template, because sources and sinks have separate info types with the
// same two fields.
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
  // The strings belong to the library and last only for this callback, hence the copies.
  d.name = info->name != nullptr ? info->name : "";
  d.description = info->description != nullptr ? info->description : d.name;
  q->devices.push_back(std::move(d));
}

void OnContextState(pa_context* ctx, void* userdata) {
  auto* q = static_cast<Query*>(userdata);
  switch (pa_context_get_state(ctx)) {
    case PA_CONTEXT_READY: {
      // The list can be requested only once the context is ready; the answers reach OnDevice in
      // later turns of the loop.
      pa_operation* op = q->direction == SoundDirection::Input
                             ? pa_context_get_source_info_list(ctx, OnDevice<pa_source_info>, q)
                             : pa_context_get_sink_info_list(ctx, OnDevice<pa_sink_info>, q);
      if (op == nullptr) {
        q->done = true;
      } else {
        // Gives up our reference without cancelling the request.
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
    // Without a running server the connection fails instead of starting one.
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      const auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
      while (!q.done) {
        // Recomputed each turn, so a stream of events cannot stretch the total wait: after 500 ms,
        // 1,500,000 microseconds remain.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0) break;
        if (pa_mainloop_poll(loop) < 0) break;
        if (pa_mainloop_dispatch(loop) < 0) break;
      }
      // Disconnecting changes the state, which would call OnContextState again.
      pa_context_set_state_callback(ctx, nullptr, nullptr);
      pa_context_disconnect(ctx);
    }
    pa_context_unref(ctx);
  }
  pa_mainloop_free(loop);
  // Devices gathered before an error or the deadline are dropped, not returned as a short list.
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
  // Keeps the server's order, so an index here is the device number Open takes.
  for (const Device& d : devices) names.push_back(Utf8ToCp1251(d.description));
  return names;
}

struct SoundStream::Impl {
  SoundDirection direction;
  pa_simple* stream = nullptr;
  bool failed = false;
};

SoundStream::SoundStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SoundStream::~SoundStream() {
  if (impl_->stream != nullptr) pa_simple_free(impl_->stream);
}

SoundDirection SoundStream::direction() const { return impl_->direction; }

std::unique_ptr<SoundStream> SoundStream::Open(SoundDirection direction, int device, const SoundFormat& format) {
  if (device < kDefaultSoundDevice) return nullptr;
  if (format.rate < 1000 || format.rate > 192000 || format.channels < 1 || format.channels > 8 || format.block < 1 ||
      format.block > 65536)
    return nullptr;
  // At most 65536 * 8 * 2 = 1,048,576 bytes, so four blocks still fit in 32 bits.
  const auto block_bytes =
      static_cast<std::uint32_t>(format.block) * static_cast<std::uint32_t>(format.channels) * sizeof(std::int16_t);
  // The list also proves that a server answers, before the simple API waits on it.
  std::vector<Device> devices;
  if (!QueryDevices(direction, devices)) return nullptr;
  // Null selects the default device. Otherwise it points into `devices`, which must outlive
  // pa_simple_new.
  const char* name = nullptr;
  if (device >= 0) {
    if (static_cast<std::size_t>(device) >= devices.size()) return nullptr;
    name = devices[static_cast<std::size_t>(device)].name.c_str();
  }

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16NE;
  spec.rate = static_cast<std::uint32_t>(format.rate);
  spec.channels = static_cast<std::uint8_t>(format.channels);
  pa_buffer_attr attr{};
  // All bits set leaves the choice to the server.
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
  int error = 0;
  pa_simple* stream = pa_simple_new(
      nullptr, kClientName, direction == SoundDirection::Output ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
      name, direction == SoundDirection::Output ? "playback" : "capture", &spec, nullptr, &attr, &error);
  if (stream == nullptr) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->direction = direction;
  impl->stream = stream;
  return std::unique_ptr<SoundStream>(new SoundStream(std::move(impl)));
}

int SoundStream::Read(std::span<std::int16_t> samples) {
  if (impl_->failed || impl_->direction != SoundDirection::Input) return -1;
  // An empty request must not reach the library, where an error would end the stream.
  if (samples.empty()) return 0;
  int error = 0;
  if (pa_simple_read(impl_->stream, samples.data(), samples.size_bytes(), &error) < 0) {
    impl_->failed = true;
    return -1;
  }
  return 0;
}

int SoundStream::Write(std::span<const std::int16_t> samples) {
  if (impl_->failed || impl_->direction != SoundDirection::Output) return -1;
  if (samples.empty()) return 0;
  int error = 0;
  // The length is in bytes: 1024 samples are 2048. Success means accepted, not yet played.
  if (pa_simple_write(impl_->stream, samples.data(), samples.size_bytes(), &error) < 0) {
    impl_->failed = true;
    return -1;
  }
  return 0;
}

int SoundStream::Drain() {
  if (impl_->failed || impl_->direction != SoundDirection::Output) return -1;
  int error = 0;
  if (pa_simple_drain(impl_->stream, &error) < 0) {
    impl_->failed = true;
    return -1;
  }
  return 0;
}

}  // namespace platform

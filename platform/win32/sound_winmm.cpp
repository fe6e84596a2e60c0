// platform/sound.h over the waveform audio API (winmm): device lists from
// waveInGetDevCaps / waveOutGetDevCaps, a stream of a few block-sized buffers that the
// driver fills or plays and signals through an event. Every wait has a deadline.
#include "platform/sound.h"
#include "text/utf16.h"

#include <windows.h>
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

namespace platform {
namespace {

constexpr int kOutputBuffers = 4;  // about four blocks ahead, as the stream promises
// Recorded sound waits for a late reader this long before the driver drops it.
constexpr int kInputHoldMs = 2000;

// Converts in two passes, first asking for the size and then filling the string. The length is
// bounded by the array's size, so a name without a terminator is not read past its end. Characters
// that Windows-1251 lacks become "?" instead of a lookalike letter.
std::string ToCp1251(const wchar_t* name) {
  const int len = static_cast<int>(wcsnlen(name, MAXPNAMELEN));
  // WideCharToMultiByte treats a zero length as an error, so an empty name is handled here.
  if (len == 0) return std::string();
  const int n = ::WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, name, len, nullptr, 0, "?", nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(1251, WC_NO_BEST_FIT_CHARS, name, len, out.data(), n, "?", nullptr);
  return out;
}

UINT DeviceCount(SoundDirection direction) {
  return direction == SoundDirection::Input ? ::waveInGetNumDevs() : ::waveOutGetNumDevs();
}

// Whole milliseconds left, rounded down, so less than one counts as none. The clamp matters
// because a late deadline would give a negative number, and -1 turned into a DWORD means an
// endless wait.
int Remaining(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

// The product name of device `i` as the driver gives it; empty when it cannot tell.
std::wstring ProductName(SoundDirection direction, UINT i) {
  const wchar_t* name = nullptr;
  WAVEINCAPSW in_caps{};
  WAVEOUTCAPSW out_caps{};
  if (direction == SoundDirection::Input) {
    if (::waveInGetDevCapsW(i, &in_caps, sizeof in_caps) == MMSYSERR_NOERROR) name = in_caps.szPname;
  } else if (::waveOutGetDevCapsW(i, &out_caps, sizeof out_caps) == MMSYSERR_NOERROR) {
    name = out_caps.szPname;
  }
  return name == nullptr ? std::wstring() : std::wstring(name, wcsnlen(name, MAXPNAMELEN));
}

}  // namespace

std::vector<std::string> ListSoundDevices(SoundDirection direction) {
  std::vector<std::string> names;
  const UINT count = DeviceCount(direction);
  for (UINT i = 0; i < count; ++i) {
    const std::string name = ToCp1251(ProductName(direction, i).c_str());
    names.push_back(name.empty() ? "?" : name);
  }
  return names;
}

// The list's order changes from one start to the next (devices plugged in and out, the
// system's own order): the product name is what names a device.
std::vector<SoundDevice> ListSoundDeviceIds(SoundDirection direction) {
  std::vector<SoundDevice> devices;
  const UINT count = DeviceCount(direction);
  for (UINT i = 0; i < count; ++i) {
    const std::wstring product = ProductName(direction, i);
    // Without blanks around it, as a settings file keeps it.
    std::string id = text::Utf8FromWide(product);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    id.erase(0, std::min(id.find_first_not_of(" \t"), id.size()));
    if (id.empty()) id = "?";
    const std::string name = ToCp1251(product.c_str());
    devices.push_back(SoundDevice{std::move(id), name.empty() ? "?" : name});
  }
  MakeSoundDeviceIdsUnique(devices);
  return devices;
}

namespace {

// The position of the device whose id is `id`, or -1.
int PositionOf(SoundDirection direction, const std::string& id) {
  const std::vector<SoundDevice> devices = ListSoundDeviceIds(direction);
  for (std::size_t k = 0; k < devices.size(); ++k)
    if (devices[k].id == id) return static_cast<int>(k);
  return -1;
}

}  // namespace

struct SoundStream::Impl {
  // Also cleans up after an OpenDevice that failed halfway: handles still null are skipped, and
  // unpreparing a header that was never prepared has no effect. The order matters, because a
  // device refuses to close while it holds buffers, and the event must outlive the device that
  // signals it.
  ~Impl() {
    // Reset hands every buffer back at once; nothing here waits on the device.
    if (in != nullptr) {
      ::waveInReset(in);
      for (WAVEHDR& h : headers) ::waveInUnprepareHeader(in, &h, sizeof h);
      ::waveInClose(in);
    }
    if (out != nullptr) {
      ::waveOutReset(out);
      for (WAVEHDR& h : headers) ::waveOutUnprepareHeader(out, &h, sizeof h);
      ::waveOutClose(out);
    }
    if (event != nullptr) ::CloseHandle(event);
  }

  // The driver sets this flag when it has finished with a buffer. The code clears it before
  // handing the buffer over again, so a clear flag means that the driver owns the buffer.
  bool Done(const WAVEHDR& h) const { return (h.dwFlags & WHDR_DONE) != 0; }

  // Waits for the driver's next signal, at most until the deadline. False at the
  // deadline.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    const int ms = Remaining(deadline);
    if (ms == 0) return false;
    ::WaitForSingleObject(event, static_cast<DWORD>(ms));
    // True does not promise a finished buffer. The event also fires when the device opens, and
    // several finished buffers can merge into one signal, so callers check the flags again after
    // each wait.
    return true;
  }

  // The buffer to fill or read next, once the driver has given it back; nullptr
  // (and the stream ended) when that takes until the deadline.
  WAVEHDR* NextDone(std::chrono::steady_clock::time_point deadline) {
    // Buffers are queued in ring order and come back in that order, so watching the one at next is
    // enough.
    while (!Done(headers[next])) {
      if (!WaitUntil(deadline)) {
        // Failure is final: Read, Write and Drain return -1 at once from here on.
        failed = true;
        return nullptr;
      }
    }
    return &headers[next];
  }

  SoundDirection direction = SoundDirection::Output;
  // At most one of in and out is open, according to direction; the other stays null.
  HWAVEIN in = nullptr;
  HWAVEOUT out = nullptr;
  HANDLE event = nullptr;
  // The driver keeps pointers into both vectors, so neither may be resized once the headers are
  // prepared.
  std::vector<std::vector<char>> buffers;
  std::vector<WAVEHDR> headers;
  std::size_t next = 0;      // the buffer to fill (output) or to read (input) next
  std::size_t read_at = 0;   // input: bytes of headers[next] already handed out
  std::size_t capacity = 0;  // bytes in one buffer
  bool failed = false;
};

SoundStream::SoundStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
SoundStream::~SoundStream() = default;

SoundDirection SoundStream::direction() const { return impl_->direction; }

std::unique_ptr<SoundStream> SoundStream::OpenDevice(SoundDirection direction, int device, const std::string& id,
                                                     const SoundFormat& format, SoundOpenError& why) {
  const UINT count = DeviceCount(direction);
  if (count == 0) {
    why = SoundOpenError::NoServer;  // no sound device at all
    return nullptr;
  }
  if (!id.empty()) device = PositionOf(direction, id);
  if ((!id.empty() && device < 0) || (device >= 0 && static_cast<UINT>(device) >= count)) {
    why = SoundOpenError::NoSuchDevice;
    return nullptr;
  }

  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = static_cast<WORD>(format.channels);
  wf.nSamplesPerSec = static_cast<DWORD>(format.rate);
  wf.wBitsPerSample = 16;
  wf.nBlockAlign = static_cast<WORD>(format.channels * 2);
  wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;

  auto impl = std::make_unique<Impl>();
  impl->direction = direction;
  impl->event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (impl->event == nullptr) return nullptr;
  const UINT device_id = device == kDefaultSoundDevice ? WAVE_MAPPER : static_cast<UINT>(device);
  const auto callback = reinterpret_cast<DWORD_PTR>(impl->event);
  const MMRESULT opened =
      direction == SoundDirection::Input
          ? ::waveInOpen(&impl->in, device_id, &wf, callback, 0, CALLBACK_EVENT)
          : ::waveOutOpen(&impl->out, device_id, &wf, callback, 0, CALLBACK_EVENT);
  if (opened != MMSYSERR_NOERROR) {
    impl->in = nullptr;
    impl->out = nullptr;
    why = opened == MMSYSERR_BADDEVICEID ? SoundOpenError::NoSuchDevice
          : opened == MMSYSERR_NODRIVER  ? SoundOpenError::NoServer
                                         : SoundOpenError::Refused;
    return nullptr;
  }

  const int input_buffers =
      std::max(4, static_cast<int>((static_cast<long long>(kInputHoldMs) * format.rate / 1000 + format.block - 1) /
                                   format.block));
  const int buffers = direction == SoundDirection::Input ? input_buffers : kOutputBuffers;
  impl->capacity = static_cast<std::size_t>(format.block) * wf.nBlockAlign;
  impl->buffers.assign(static_cast<std::size_t>(buffers), std::vector<char>(impl->capacity));
  impl->headers.assign(static_cast<std::size_t>(buffers), WAVEHDR{});
  for (int i = 0; i < buffers; ++i) {
    WAVEHDR& h = impl->headers[static_cast<std::size_t>(i)];
    h.lpData = impl->buffers[static_cast<std::size_t>(i)].data();
    h.dwBufferLength = static_cast<DWORD>(impl->capacity);
    const MMRESULT prepared = direction == SoundDirection::Input ? ::waveInPrepareHeader(impl->in, &h, sizeof h)
                                                                 : ::waveOutPrepareHeader(impl->out, &h, sizeof h);
    if (prepared != MMSYSERR_NOERROR) return nullptr;
    if (direction == SoundDirection::Output) {
      h.dwFlags |= WHDR_DONE;  // free to fill
    } else if (::waveInAddBuffer(impl->in, &h, sizeof h) != MMSYSERR_NOERROR) {
      return nullptr;
    }
  }
  if (direction == SoundDirection::Input && ::waveInStart(impl->in) != MMSYSERR_NOERROR) return nullptr;
  return std::unique_ptr<SoundStream>(new SoundStream(std::move(impl)));
}

// Fills the whole span and returns 0, or returns -1 on failure. Requests need not match the block
// size: with 320-byte buffers, a read of 200 bytes leaves read_at at 200, and the next one takes
// the remaining 120 before moving on to the following buffer.
int SoundStream::Read(std::span<std::int16_t> samples) {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Input) return -1;
  auto* out = reinterpret_cast<char*>(samples.data());
  std::size_t have = 0;
  const std::size_t need = samples.size_bytes();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundStallMs);
  while (have < need) {
    WAVEHDR* given_back = s.NextDone(deadline);
    if (given_back == nullptr) return -1;
    WAVEHDR& h = *given_back;
    // Counts what was actually recorded and not the capacity, because the driver may return a
    // buffer partly filled.
    const std::size_t n = std::min(need - have, static_cast<std::size_t>(h.dwBytesRecorded) - s.read_at);
    std::memcpy(out + have, h.lpData + s.read_at, n);
    have += n;
    s.read_at += n;
    // Also true for a buffer that came back empty: it is queued again and the loop moves on
    // instead of spinning on it.
    if (s.read_at >= h.dwBytesRecorded) {
      // Handed out whole: back to the driver.
      s.read_at = 0;
      // Cleared before queueing; cleared afterwards, it could wipe out the driver's own mark and
      // the buffer would seem never to return.
      h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      h.dwBytesRecorded = 0;
      if (::waveInAddBuffer(s.in, &h, sizeof h) != MMSYSERR_NOERROR) {
        s.failed = true;
        return -1;
      }
      s.next = (s.next + 1) % s.headers.size();
      // The limit applies to each buffer and not to the whole call, so a long read succeeds as
      // long as sound keeps arriving.
      deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundStallMs);
    }
  }
  return 0;
}

// Returns once the samples are queued, not once they are played; Drain waits for that. It blocks
// only while the whole ring is still with the driver.
int SoundStream::Write(std::span<const std::int16_t> samples) {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Output) return -1;
  const auto* in = reinterpret_cast<const char*>(samples.data());
  std::size_t done = 0;
  const std::size_t total = samples.size_bytes();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundStallMs);
  while (done < total) {
    WAVEHDR* given_back = s.NextDone(deadline);
    if (given_back == nullptr) return -1;
    WAVEHDR& h = *given_back;
    // The last piece may be short and is queued as it is, without padding. With 320-byte buffers,
    // 800 bytes go out as 320, 320 and 160, and the next call starts in a fresh buffer.
    const std::size_t n = std::min(total - done, s.capacity);
    std::memcpy(h.lpData, in + done, n);
    h.dwBufferLength = static_cast<DWORD>(n);
    h.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
    if (::waveOutWrite(s.out, &h, sizeof h) != MMSYSERR_NOERROR) {
      s.failed = true;
      return -1;
    }
    done += n;
    s.next = (s.next + 1) % s.headers.size();
    // As in Read, the stall limit starts afresh with each buffer accepted.
    deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundStallMs);
  }
  return 0;
}

int SoundStream::Drain() {
  Impl& s = *impl_;
  if (s.failed || s.direction != SoundDirection::Output) return -1;
  // Set once for everything still queued, unlike in Write, where progress renews it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSoundStallMs);
  for (;;) {
    const bool all_played =
        std::all_of(s.headers.begin(), s.headers.end(), [&](const WAVEHDR& h) { return s.Done(h); });
    // Checked before waiting, since an earlier wait may already have used up the last signal. A
    // stream that was never written to has every buffer marked done and returns at once.
    if (all_played) return 0;
    if (!s.WaitUntil(deadline)) {
      s.failed = true;
      return -1;
    }
  }
}

}  // namespace platform

#include "tools/audio_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/input_file.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

constexpr int kRate = 8000;          // the station's sample rate
constexpr sf_count_t kChunk = 8192;  // frames read at a time
// The default signal (1000 Hz around 1500 Hz) reaches 2000 Hz: a lower rate
// cannot hold it, and resampling from a rate of a few Hz would make thousands
// of samples out of each one.
constexpr int kMinRate = 4000;
// Float samples beyond this (full scale is 1) are not audio: a value like
// 1e100 overflows the resampler's single-precision filter into NaN.
constexpr double kFloatLimit = 1e6;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
  void operator()(soxr* s) const { soxr_delete(s); }
};
using Soxr = std::unique_ptr<soxr, SoxrDeleter>;

uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// libsndfile refuses a WAV file whose header gives a sample rate of 0 without
// saying so; look at the header to name the problem.
bool WavHeaderRateIsZero(int fd) {
  unsigned char head[4096];
  const long got = ReadFileStart(fd, head, sizeof head);  // fails on a pipe: then unknown
  if (got <= 0) return false;
  const auto n = static_cast<size_t>(got);
  if (n < 12 || (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  size_t pos = 12;
  while (pos + 8 <= n) {
    const uint32_t size = Le32(head + pos + 4);
    if (std::memcmp(head + pos, "fmt ", 4) == 0) return pos + 16 <= n && Le32(head + pos + 12) == 0;
    pos += 8 + static_cast<size_t>(size) + (size & 1);
  }
  return false;
}

// libsndfile reads a file whose data chunk is cut short as far as it goes and
// notes the difference in its log, "data : 2000 (should be 1000)". For RF64
// it logs the size the ds64 chunk announces ("Data size : N") and counts the
// frames actually present: fewer bytes than announced is a cut too.
std::string Truncation(SNDFILE* f, const SF_INFO& info) {
  char log[8192] = {0};
  sf_command(f, SFC_GET_LOG_INFO, log, sizeof log);
  auto cut = [](unsigned long long said, unsigned long long held) {
    return "обрезан: заголовок обещает " + std::to_string(said) + " байт звука, в файле " + std::to_string(held);
  };
  unsigned long long ds64_size = 0, block_align = 0;
  for (const char* line = log; line != nullptr && *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    std::string text(line, end ? static_cast<size_t>(end - line) : std::strlen(line));
    text.erase(0, text.find_first_not_of(' '));
    const size_t colon = text.find(':');
    const char* value = colon != std::string::npos ? text.c_str() + colon + 1 : "";
    if ((text.rfind("data", 0) == 0 || text.rfind("SSND", 0) == 0) && text.find("(should be") != std::string::npos) {
      unsigned long long said = 0, held = 0;
      if (std::sscanf(value, " %llu (should be %llu)", &said, &held) == 2 && held < said) return cut(said, held);
    } else if (text.rfind("Data size", 0) == 0) {
      std::sscanf(value, " %llu", &ds64_size);
    } else if (text.rfind("Block Align", 0) == 0) {
      std::sscanf(value, " %llu", &block_align);
    }
    line = end ? end + 1 : nullptr;
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64 && block_align > 0 && info.frames >= 0 &&
      info.frames != SF_COUNT_MAX) {
    const unsigned long long held = static_cast<unsigned long long>(info.frames) * block_align;
    if (ds64_size > held) return cut(ds64_size, held);
  }
  return "";
}

// A float sample as the sound card would capture it, scaled for the driver.
inline double Capture(double x) {
  double v = std::nearbyint(x * 32768.0);
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return v / 32767.0;
}

// The problem with a sample, or an empty string for one that is audio.
std::string BadSample(double x, long long index) {
  if (std::fabs(x) <= kFloatLimit) return "";
  const char* what = std::isnan(x)   ? "NaN"
                     : std::isinf(x) ? "бесконечное значение"
                                     : "нелепое значение (больше 1e6 полных шкал)";
  return std::string(what) + " в отсчёте " + std::to_string(index);
}

// Files of float samples can hold NaN, infinities or absurd values: look
// before decoding.
std::string ScanFloats(SNDFILE* f, const SF_INFO& info) {
  std::vector<double> buf(static_cast<size_t>(kChunk) * static_cast<size_t>(info.channels));
  long long frame = 0;
  sf_count_t n = 0;
  while ((n = sf_readf_double(f, buf.data(), kChunk)) > 0) {
    for (sf_count_t i = 0; i < n * info.channels; ++i)
      if (std::string bad = BadSample(buf[static_cast<size_t>(i)], frame + i / info.channels); !bad.empty())
        return bad;
    frame += n;
  }
  if (sf_seek(f, 0, SEEK_SET) != 0) return "не удалось вернуться к началу файла";
  return "";
}

}  // namespace

std::string StreamAudioFile(const std::string& path, int channel, const AudioSink& sink,
                            const ProgressFn& progress, AudioFileFacts* facts) {
  InputDescriptor in;
  if (std::string problem = OpenInput(path, in); !problem.empty()) return problem;

  SF_INFO info{};
  // libsndfile may close the descriptor it is given when it cannot read the
  // file: it gets a duplicate of its own, and `in` stays open for the header
  // check below.
  InputDescriptor own;
  own.fd = DuplicateDescriptor(in.fd);
  if (own.fd < 0) return "не читается (нет второго дескриптора для файла)";
  own.owned = !kSndfileClosesDescriptors;
  Sndfile file(sf_open_fd(own.fd, SFM_READ, &info, kSndfileClosesDescriptors ? SF_TRUE : SF_FALSE));
  if (!file) {
    if (WavHeaderRateIsZero(in.fd)) return "частота дискретизации 0";
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) return "не звуковой файл (формат не распознан)";
    return std::string("звуковой файл не читается (") + sf_strerror(nullptr) + ")";
  }
  if (info.samplerate <= 0) return "частота дискретизации " + std::to_string(info.samplerate);
  if (info.samplerate < kMinRate)
    return "частота дискретизации " + std::to_string(info.samplerate) +
           " Гц слишком мала для сигнала (нужно не меньше " + std::to_string(kMinRate) + " Гц)";
  if (info.channels <= 0) return "нет каналов";
  // A file cut short is still decoded as far as it goes, so that the messages
  // it holds are not lost; the cut is reported at the end.
  std::string cut = Truncation(file.get(), info);
  const bool length_known = info.frames != SF_COUNT_MAX;
  if (!length_known) cut = "обрезан: поток кончился без своего конца";
  if (info.frames <= 0) return "в файле нет звука";
  if (channel > info.channels)
    return "в файле " + CountOf(info.channels, "канал", "канала", "каналов") + ", канала " + std::to_string(channel) +
           " нет";
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  // Standard input from a pipe cannot be read twice: its samples are checked
  // as they come.
  if ((subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) && info.seekable)
    if (std::string bad = ScanFloats(file.get(), info); !bad.empty()) return bad;

  Soxr resampler;
  if (info.samplerate != kRate) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    resampler.reset(soxr_create(info.samplerate, kRate, 1, &error, &io, &quality, nullptr));
    if (error != nullptr || !resampler) return std::string("частоту не пересчитать (") + (error ? error : "") + ")";
  }

  const auto channels = static_cast<size_t>(info.channels);
  const auto pick = static_cast<size_t>(channel - 1);
  std::vector<double> frames(static_cast<size_t>(kChunk) * channels);
  std::vector<double> mono(static_cast<size_t>(kChunk));
  const double ratio = static_cast<double>(kRate) / info.samplerate;
  std::vector<double> out(static_cast<size_t>(std::ceil(static_cast<double>(kChunk) * ratio)) + 64);
  const double total_s = length_known ? static_cast<double>(info.frames) / info.samplerate : 0.0;
  long long done = 0;
  if (facts != nullptr) {
    facts->length_s = total_s;
    facts->modified_known = ModificationTime(in.fd, facts->modified);
  }

  // Resamples and captures `count` mono samples (count 0 with null input
  // drains the resampler), then hands them on.
  auto deliver = [&](const double* in, size_t count) -> std::string {
    if (!resampler) {
      for (size_t i = 0; i < count; ++i) out[i] = Capture(in[i]);
      sink(out.data(), count);
      return "";
    }
    size_t used = 0;
    for (;;) {
      size_t taken = 0, made = 0;
      if (soxr_error_t e = soxr_process(resampler.get(), in ? in + used : nullptr, in ? count - used : 0, &taken,
                                        out.data(), out.size(), &made))
        return std::string("пересчёт частоты не удался (") + e + ")";
      used += taken;
      for (size_t i = 0; i < made; ++i) out[i] = Capture(out[i]);
      if (made > 0) sink(out.data(), made);
      if (in != nullptr ? (used >= count && made < out.size()) : made == 0) return "";
    }
  };

  for (;;) {
    const sf_count_t n = sf_readf_double(file.get(), frames.data(), kChunk);
    if (n <= 0) break;
    for (sf_count_t i = 0; i < n; ++i) {
      const double x = frames[static_cast<size_t>(i) * channels + pick];
      if (std::string bad = BadSample(x, done + i); !bad.empty()) return bad;
      mono[static_cast<size_t>(i)] = x;
    }
    if (std::string e = deliver(mono.data(), static_cast<size_t>(n)); !e.empty()) return e;
    done += n;
    if (progress) progress(static_cast<double>(done) / info.samplerate, total_s);
  }
  const std::string failed =
      sf_error(file.get()) != SF_ERR_NO_ERROR ? std::string("повреждён или обрезан (") + sf_strerror(file.get()) + ")" : "";
  if (resampler)
    if (std::string e = deliver(nullptr, 0); !e.empty()) return e;
  if (!failed.empty()) return failed;
  if (length_known && done < info.frames)
    return "обрезан: в файле " + std::to_string(done) + " отсчётов из " + std::to_string(info.frames);
  return cut;
}

std::vector<int16_t> Resample16(const std::vector<int16_t>& samples, int from_rate, int to_rate) {
  if (from_rate == to_rate) return samples;
  std::vector<double> in(samples.begin(), samples.end());
  std::vector<double> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * to_rate / from_rate)) + 16);
  size_t made = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  if (soxr_oneshot(from_rate, to_rate, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io,
                   &quality, nullptr) != nullptr)
    return {};
  std::vector<int16_t> result(made);
  for (size_t i = 0; i < made; ++i) {
    double v = std::nearbyint(out[i]);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    result[i] = static_cast<int16_t>(v);
  }
  return result;
}

namespace {

// A WAV file built in memory by libsndfile, so that it can go where nothing can
// be sought back to (a pipe on standard output) and reaches its place in one write.
struct MemoryFile {
  std::string bytes;
  sf_count_t at = 0;
};

sf_count_t MemoryLength(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : static_cast<sf_count_t>(m->bytes.size());
  if (base + offset < 0) return -1;
  m->at = base + offset;
  return m->at;
}

sf_count_t MemoryRead(void* to, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes.size());
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->at));
  if (n > 0) std::memcpy(to, m->bytes.data() + m->at, static_cast<size_t>(n));
  m->at += n;
  return n;
}

sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryFile*>(user);
  const auto end = static_cast<size_t>(m->at + count);
  if (end > m->bytes.size()) m->bytes.resize(end);
  std::memcpy(m->bytes.data() + m->at, from, static_cast<size_t>(count));
  m->at += count;
  return count;
}

sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

}  // namespace

std::string WriteWav16(const std::string& path, const std::vector<int16_t>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  MemoryFile memory;
  SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (file == nullptr) return std::string("WAV не составить (") + sf_strerror(nullptr) + ")";
  const auto count = static_cast<sf_count_t>(samples.size());
  const bool written = sf_write_short(file, samples.data(), count) == count;
  const std::string why = written ? "" : sf_strerror(file);
  if (sf_close(file) != 0 || !written) return "WAV не составить (" + why + ")";

  InputDescriptor out;
  if (std::string problem = OpenOutput(path, out); !problem.empty()) return problem;
  if (std::string problem = WriteAll(out.fd, memory.bytes); !problem.empty()) {
    Empty(out.fd);
    return problem;
  }
  return "";
}

}  // namespace cli

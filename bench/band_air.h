#pragma once
// Transmissions anywhere in the band for the measuring tools: each made by the
// station's own transmit path in its mode at its centre, through its own sender's
// sample clock, placed at its start on a common timeline, summed at its level, and
// the one white noise of the channel over the sum. The station's receive chain (a
// station core with the setup given) hears the result.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/core_setup.h"
#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "tools/receive_chain.h"
#include "tools/transmit.h"

namespace bench {

// A tool's comma-separated list of numbers ("0,-8").
inline std::vector<double> ParseList(const std::string& v) {
  std::vector<double> out;
  for (size_t at = 0; at < v.size();) {
    const size_t comma = v.find(',', at);
    out.push_back(std::atof(v.substr(at, comma - at).c_str()));
    at = comma == std::string::npos ? v.size() : comma + 1;
  }
  return out;
}

// One transmission on the air.
struct Placed {
  std::string text;        // Windows-1251
  unsigned mode = 102;     // of the catalogue
  double centre_hz = 1500; // where its sender put it
  double ppm = 0;          // its sender's sample clock error
  double start_s = 0;      // its first sample on the timeline
  std::vector<double> air; // its audio from start_s on, scaled to the reference power
};

// The band's edges a transmission's band stays within.
struct Band {
  double low_hz = 300.0, high_hz = 3500.0;
};

// A random place for a mode's signal in the band: its centre (any fraction of a hertz).
inline double RandomCentre(std::mt19937& rng, const ModeInfo& mode, const Band& band) {
  const double half = mode.bandwidth_hz / 2.0;
  return std::uniform_real_distribution<double>(band.low_hz + half, band.high_hz - half)(rng);
}

// Makes the transmission's audio: the station's transmit path at its centre and mode,
// played and captured as 16-bit samples, resampled by its sender's clock error, scaled
// so that its data blocks have `power` (0: left as sent). Returns the data blocks'
// power before scaling.
inline double MakeAir(Placed& p, double power) {
  CoreSetup setup;
  setup.mode = p.mode;
  setup.centre_hz = p.centre_hz;
  const cli::Transmission tx = cli::TransmitText(p.text, setup);
  std::vector<double> sent;
  sent.reserve(tx.samples.size());
  for (int16_t x : tx.samples) sent.push_back(CaptureSample(x));
  const double own = tx.data_end > tx.data_begin
                         ? ChannelModel::MeanPower(sent.data() + tx.data_begin, tx.data_end - tx.data_begin)
                         : 0.0;
  ChannelModel clock;
  clock.ClockErrorPpm = p.ppm;
  clock.Preset();
  p.air.clear();
  clock.Process(sent.data(), sent.size(), p.air);
  if (power > 0 && own > 0) {
    const double gain = std::sqrt(power / own);
    for (double& x : p.air) x *= gain;
  }
  return own;
}

// The sample a transmission starts at on the timeline.
inline size_t StartSample(const Placed& p) { return static_cast<size_t>(std::lround(p.start_s * kStationRate)); }

// Samples the timeline needs for all of them, and `tail_s` after the last.
inline size_t TimelineLength(const std::vector<const Placed*>& all, double tail_s) {
  size_t end = 0;
  for (const Placed* p : all) end = std::max(end, StartSample(*p) + p->air.size());
  return end + static_cast<size_t>(tail_s * kStationRate);
}

// White Gaussian noise of standard deviation `sigma`, from `seed`.
inline std::vector<double> Noise(size_t length, double sigma, uint64_t seed) {
  std::vector<double> noise(length);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, sigma);
  for (double& x : noise) x = gauss(rng);
  return noise;
}

// The noise with the transmissions added at their starts.
inline std::vector<double> Mix(const std::vector<double>& noise, const std::vector<const Placed*>& all) {
  std::vector<double> heard = noise;
  for (const Placed* p : all) {
    const size_t at = StartSample(*p);
    for (size_t i = 0; i < p->air.size() && at + i < heard.size(); i++) heard[at + i] += p->air[i];
  }
  return heard;
}

// Every frame the station's receive chain delivers for the audio.
inline std::vector<FrameReport> Hear(const std::vector<double>& heard, const CoreSetup& setup) {
  std::vector<FrameReport> frames;
  cli::MessageReceiver rx(setup, nullptr, [&](const cli::ReceivedMessage& m) { frames.push_back(m.frame); });
  rx.Feed(heard.data(), heard.size());
  rx.Finish();
  return frames;
}

// The passing frame with the transmission's text, or null.
inline const FrameReport* PassedAs(const std::vector<FrameReport>& frames, const Placed& p) {
  for (const FrameReport& f : frames)
    if (f.match && f.text == p.text) return &f;
  return nullptr;
}

// How far a frame's reported centre may lie from where its sender put it: half a tone
// spacing of its mode, at least 4 Hz.
inline bool AtItsPlace(const FrameReport& f, const Placed& p) {
  const ModeInfo* m = FindMode(p.mode);
  const double spacing = m != nullptr ? static_cast<double>(m->bandwidth_hz) / m->tones : 125.0;
  return std::abs(f.heard_hz() - p.centre_hz) <= std::max(4.0, spacing / 2);
}

// A mode's name as the menus show it ("8/1000"), "?" for none of the catalogue.
inline std::string ModeName(unsigned number) {
  const ModeInfo* m = FindMode(number);
  return m != nullptr ? m->Name() : "?";
}

// The station's receive delay after the last transmission ends (its slowest receiver).
inline double TailSeconds(const CoreSetup& setup) {
  cli::MessageReceiver rx(setup, nullptr, nullptr);
  return rx.DecisionDelaySeconds() + 1.0;
}

}  // namespace bench

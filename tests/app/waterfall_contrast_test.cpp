// The waterfall's colours follow the noise: the station's own spectra of an 8-tone
// signal at -10 dB in noise, mapped as the window draws them. Noise shows dark but
// visible, the signal's tones stand out, and the span beside the signal stays at the
// noise's colour while it is on (no band across the whole width).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/waterfall_contrast.h"
#include "audio/waterfall.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

// The mapped rows of `audio`, one every hop.
std::vector<std::array<std::uint8_t, kWaterfallBins>> MappedRows(const std::vector<double>& audio, WaterfallContrast& c) {
  WaterfallAnalyser analyser;
  WaterfallRowRing rows;
  std::vector<std::array<std::uint8_t, kWaterfallBins>> out;
  for (std::size_t at = 0; at + 512 <= audio.size(); at += 512) {
    analyser.Feed(audio.data() + at, 512, rows);
    WaterfallRow row{};
    while (rows.Pop(row)) {
      out.emplace_back();
      c.Map(row.level.data(), out.back().data());
    }
  }
  return out;
}

// The mean mapped level of the bins from lo_hz to hi_hz over rows [from, to).
double MeanLevel(const std::vector<std::array<std::uint8_t, kWaterfallBins>>& rows, std::size_t from, std::size_t to,
                 double lo_hz, double hi_hz) {
  double sum = 0;
  int n = 0;
  for (std::size_t r = from; r < to; ++r)
    for (int b = 0; b < kWaterfallBins; ++b)
      if (WaterfallBinHz(b) >= lo_hz && WaterfallBinHz(b) <= hi_hz) {
        sum += rows[r][static_cast<std::size_t>(b)];
        ++n;
      }
  return n > 0 ? sum / n : 0;
}

// 8/1000 spreads its power over its 1000 Hz (each 8-ms symbol is 125 Hz wide): at -10 dB
// in 2500 Hz the band is -6 dB per bin against the noise, about 1 dB above it on the
// picture, a faint plateau; at 0 dB it stands out by about 5 dB.
TEST(WaterfallContrast, NoiseDarkButVisibleAndAnEightToneSignalShowsAboveItWithoutAFullWidthBand) {
  struct Case {
    double input_db;  // the level of the sound card's input: the picture does not depend on it
    double snr_db;
    double least_rise;  // levels of 255 the signal's band reads above the span beside it
  };
  for (const Case& k : {Case{0.0, -10.0, 2.0}, Case{-30.0, -10.0, 2.0}, Case{0.0, 0.0, 12.0}}) {
    const double input_db = k.input_db;
    SCOPED_TRACE(std::to_string(input_db) + " dB input, SNR " + std::to_string(k.snr_db));
    // Ten seconds of noise, then the signal (8/1000 at 1500 Hz) in the same noise.
    const OliviaAudio signal = MakeOliviaAudio("CQ CQ de UA3ABC UA3ABC UA3ABC pse k, QSL via bureau 73 73 SK", 8, 1000, 1500.0, 80000, 8000);
    std::vector<double> audio = signal.Samples;
    const double gain = 0.2 * std::pow(10.0, input_db / 20.0);
    for (double& s : audio) s *= gain;
    ChannelModel channel;
    channel.SetSnr(k.snr_db, signal.DataPower * gain * gain);
    channel.Preset();
    std::vector<double> noisy;
    channel.Process(audio.data(), audio.size(), noisy);

    WaterfallContrast contrast;
    const auto rows = MappedRows(noisy, contrast);
    const std::size_t on = signal.DataBegin / WaterfallAnalyser::kHopSamples + 20;
    const std::size_t off_end = signal.DataBegin / WaterfallAnalyser::kHopSamples - 2;
    ASSERT_GT(rows.size(), on + 50);
    const double noise = MeanLevel(rows, 50, off_end, 250, 2750);
    const double beside = MeanLevel(rows, on, on + 50, 250, 900) / 2 + MeanLevel(rows, on, on + 50, 2100, 2750) / 2;
    // The 8 tones of 8/1000 at 1500 Hz: 1062.5 Hz and every 125 Hz up.
    double band = 0;
    for (int k = 0; k < 8; ++k) band += MeanLevel(rows, on, on + 50, 1062.5 + 125 * k - 4, 1062.5 + 125 * k + 4) / 8;
    std::printf("[ figures ] input %+.0f dB, SNR %+.0f dB: noise %.1f, beside the signal %.1f, its tones %.1f (levels of 255)\n",
                input_db, k.snr_db, noise, beside, band);
    EXPECT_GT(noise, 15);  // dark, not black
    EXPECT_LT(noise, 80);
    EXPECT_NEAR(beside, noise, 8);  // no band across the width while the signal is on
    EXPECT_GT(band, beside + k.least_rise);  // the signal shows above the noise
  }
}

}  // namespace

// The waterfall's picture of the station's own signal (8/1000 at 1500 Hz, opening and
// closing marker tones around the blocks) in white noise and clean, through the
// station's spectra and the picture's contrast, read as the palette colours them: the
// noise at the floor's dark blue whatever the input level, a signal at -10 dB lighter
// above it, at 0 dB yellow, at +20 dB red and white with its eight tones 125 Hz apart as
// lines of their own, and a clean signal without its skirts smeared over the band.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/waterfall_contrast.h"
#include "audio/waterfall.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

namespace {

using Line = std::array<std::uint8_t, kWaterfallBins>;

// The lines of picture of `audio`.
std::vector<Line> Lines(const std::vector<double>& audio, WaterfallContrast& contrast) {
  WaterfallAnalyser analyser;
  WaterfallRowRing rows;
  std::vector<Line> out;
  Line line{};
  for (std::size_t at = 0; at + 512 <= audio.size(); at += 512) {
    analyser.Feed(audio.data() + at, 512, rows);
    WaterfallRow row{};
    while (rows.Pop(row))
      if (contrast.Add(row.level.data(), line.data())) out.push_back(line);
  }
  return out;
}

// The mean level of the bins from lo_hz to hi_hz over lines [from, to).
double MeanLevel(const std::vector<Line>& lines, std::size_t from, std::size_t to, double lo_hz, double hi_hz) {
  double sum = 0;
  int n = 0;
  for (std::size_t r = from; r < to && r < lines.size(); ++r)
    for (int b = 0; b < kWaterfallBins; ++b)
      if (WaterfallBinHz(b) >= lo_hz && WaterfallBinHz(b) <= hi_hz) {
        sum += lines[r][static_cast<std::size_t>(b)];
        ++n;
      }
  return n > 0 ? sum / n : 0;
}

// Picture levels of the palette's colours (platform/waterfall_palette.h).
constexpr double kYellow = 66, kRed = 158;

struct Signal {
  std::vector<double> audio;
  std::size_t on = 0, off = 0;  // lines of the blocks, a second in and to their end
  std::size_t gone = 0;         // a line some time after the closing marker tones, the mean's time and 0.3 s
};

// Ten seconds of noise (or silence), then a transmission of the station at `snr_db`
// (none: clean) at an input level of `input_db`, a second of silence after it.
Signal StationSignal(double snr_db, double input_db, WaterfallSpeed speed = WaterfallSpeed::Normal) {
  std::vector<int32_t> codes = {22, 15, 15, 15, 15};
  for (const char c : std::string("CQ CQ de UA3ABC UA3ABC UA3ABC pse k, QSL via bureau 73 73 SK")) codes.push_back(c);
  codes.insert(codes.end(), {22, '1', 'A', '2', 'F'});
  const OliviaAudio sent = MakeStationAudio(codes, 102, 1500.0, 80000, 32000);
  Signal s;
  s.audio = sent.Samples;
  const double gain = std::pow(10.0, input_db / 20.0);
  for (double& x : s.audio) x *= gain;
  if (std::isfinite(snr_db)) {
    ChannelModel channel;
    channel.SetSnr(snr_db, sent.DataPower * gain * gain);
    channel.Preset();
    std::vector<double> noisy;
    channel.Process(s.audio.data(), s.audio.size(), noisy);
    s.audio = noisy;
  }
  WaterfallContrast probe;
  probe.SetSpeed(speed);
  const double samples_per_line = kWaterfallRowSamples * probe.RowsPerLine();
  s.on = static_cast<std::size_t>(sent.DataBegin / samples_per_line) + static_cast<std::size_t>(8000 / samples_per_line);
  s.off = static_cast<std::size_t>(sent.DataEnd / samples_per_line);
  const double gone_s = 1.024 + probe.RowsAveraged() * kWaterfallRowSamples / 8000.0 + 0.3;
  s.gone = static_cast<std::size_t>((sent.DataEnd + gone_s * 8000) / samples_per_line);
  return s;
}

// How much the levels of the bins from lo_hz to hi_hz over lines [from, to) vary
// (their standard deviation).
double LevelSpread(const std::vector<Line>& lines, std::size_t from, std::size_t to, double lo_hz, double hi_hz) {
  const double mean = MeanLevel(lines, from, to, lo_hz, hi_hz);
  double sum = 0;
  int n = 0;
  for (std::size_t r = from; r < to && r < lines.size(); ++r)
    for (int b = 0; b < kWaterfallBins; ++b)
      if (WaterfallBinHz(b) >= lo_hz && WaterfallBinHz(b) <= hi_hz) {
        const double d = lines[r][static_cast<std::size_t>(b)] - mean;
        sum += d * d;
        ++n;
      }
  return n > 0 ? std::sqrt(sum / n) : 0;
}

// The eight tones of 8/1000 at 1500 Hz, and the points half-way between them.
double ToneLevel(const std::vector<Line>& lines, const Signal& s) {
  double sum = 0;
  for (int k = 0; k < 8; ++k) sum += MeanLevel(lines, s.on, s.off, 1062.5 + 125 * k - 4, 1062.5 + 125 * k + 4) / 8;
  return sum;
}
double BetweenLevel(const std::vector<Line>& lines, const Signal& s) {
  double sum = 0;
  for (int k = 0; k < 7; ++k) sum += MeanLevel(lines, s.on, s.off, 1125 + 125 * k - 4, 1125 + 125 * k + 4) / 7;
  return sum;
}

TEST(WaterfallContrast, NoiseDarkBlueWeakSignalsShowAndStrongOnesFromYellowToWhite) {
  struct Case {
    double input_db, snr_db;
    double least_rise;   // levels the tones read above the noise beside the signal
    double least_tones;  // the tones' own level at least
  };
  const double nan = std::nan("");
  for (const Case& k : {Case{-6, -10, 5, 0}, Case{-36, -10, 5, 0}, Case{-6, -8, 8, 0}, Case{-6, 0, 40, kYellow},
                        Case{-6, 10, 100, kRed - 40}, Case{-6, 20, 150, kRed}, Case{-6, nan, 150, kRed}}) {
    SCOPED_TRACE(testing::Message() << "input " << k.input_db << " dB, SNR " << k.snr_db);
    const Signal s = StationSignal(k.snr_db, k.input_db);
    WaterfallContrast contrast;
    const std::vector<Line> lines = Lines(s.audio, contrast);
    ASSERT_GT(lines.size(), s.off);
    const double noise = MeanLevel(lines, s.on - 50, s.on - 25, 250, 2750);
    const double beside = MeanLevel(lines, s.on, s.off, 250, 750) / 2 + MeanLevel(lines, s.on, s.off, 2250, 2750) / 2;
    const double tones = ToneLevel(lines, s), between = BetweenLevel(lines, s);
    const double spread = LevelSpread(lines, s.on - 50, s.on - 25, 250, 2750);
    std::printf("[ figures ] input %+.0f dB, SNR %+.0f dB: noise %.1f (spread %.1f), beside the signal %.1f, its tones "
                "%.1f, between them %.1f (picture levels; floor %d, yellow %.0f, red %.0f)\n",
                k.input_db, k.snr_db, noise, spread, beside, tones, between, WaterfallContrast::kFloorLevel, kYellow,
                kRed);
    if (std::isfinite(k.snr_db)) {
      EXPECT_NEAR(noise, WaterfallContrast::kFloorLevel, 6);  // the noise dark blue, whatever the input
    }
    EXPECT_GT(tones, beside + k.least_rise);
    // A weak signal stands out of the noise's own speckle.
    if (std::isfinite(k.snr_db)) {
      EXPECT_GT(tones - beside, 2 * spread);
    }
    EXPECT_GE(tones, k.least_tones);
    // Beside the signal the picture stays as dark as the noise (or darker: a strong signal
    // takes the top), so nothing smears from it over the band.
    EXPECT_LT(beside, WaterfallContrast::kFloorLevel + 4);
    // Once the mean no longer holds the signal, the picture is the noise's again: no tail.
    const double after = MeanLevel(lines, s.gone, s.gone + 3, 1000, 2000);
    if (std::isfinite(k.snr_db)) {
      EXPECT_NEAR(after, WaterfallContrast::kFloorLevel, 8);
    } else {
      EXPECT_LT(after, WaterfallContrast::kFloorLevel);
    }
    // Strong signals: the tones stand apart from the points between them.
    if (!std::isfinite(k.snr_db) || k.snr_db >= 10) {
      EXPECT_GT(tones, between + 12);
    }
  }
}

// Noise that comes back after a silence (the station's own transmission heard through a
// loopback, a receiver muted while sending) is at its own colour as soon as the mean
// holds it alone.
TEST(WaterfallContrast, NoiseAfterASilenceHasItsColourAtOnce) {
  std::vector<double> audio(5 * 8000, 0.0);
  ChannelModel channel;
  channel.NoiseSigma = 0.01;
  channel.Preset();
  std::vector<double> noise;
  const std::vector<double> silence(6 * 8000, 0.0);
  channel.Process(silence.data(), silence.size(), noise);
  audio.insert(audio.end(), noise.begin(), noise.end());
  WaterfallContrast contrast;
  const std::vector<Line> lines = Lines(audio, contrast);
  const std::size_t back = 50 + 15;  // lines: 5 s of silence, then the mean's second and half a second
  ASSERT_GT(lines.size(), back + 10);
  EXPECT_LT(MeanLevel(lines, 30, 45, 250, 2750), WaterfallContrast::kFloorLevel);
  EXPECT_NEAR(MeanLevel(lines, back, back + 10, 250, 2750), WaterfallContrast::kFloorLevel, 6);
}

// A line of picture from 4, 2 or 1 rows; the contrast set narrows or widens the levels a
// dB spans, the floor stays where it is.
TEST(WaterfallContrast, SpeedAndContrastAsChosen) {
  const Signal s = StationSignal(0, -6);
  std::size_t counts[3] = {};
  const WaterfallSpeed speeds[] = {WaterfallSpeed::Slow, WaterfallSpeed::Normal, WaterfallSpeed::Fast};
  for (int i = 0; i < 3; ++i) {
    WaterfallContrast contrast;
    contrast.SetSpeed(speeds[i]);
    counts[i] = Lines(s.audio, contrast).size();
  }
  EXPECT_NEAR(static_cast<double>(counts[1]) / counts[0], 2.0, 0.01);
  EXPECT_NEAR(static_cast<double>(counts[2]) / counts[1], 2.0, 0.01);

  double rise[3] = {};
  const WaterfallContrastLevel levels[] = {WaterfallContrastLevel::Low, WaterfallContrastLevel::Normal,
                                           WaterfallContrastLevel::High};
  for (int i = 0; i < 3; ++i) {
    WaterfallContrast contrast;
    contrast.SetContrast(levels[i]);
    const std::vector<Line> lines = Lines(s.audio, contrast);
    const double noise = MeanLevel(lines, s.on - 50, s.on - 25, 250, 2750);
    rise[i] = ToneLevel(lines, s) - noise;
    EXPECT_NEAR(noise, WaterfallContrast::kFloorLevel, 6);
  }
  EXPECT_LT(rise[0], rise[1] - 10);
  EXPECT_LT(rise[1], rise[2] - 10);
}

}  // namespace

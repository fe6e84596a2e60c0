// The centre is where the signal is: at any centre (on the modulator's grid or
// between its points) the marker tones and the data tones lie around it exactly, and
// both receivers report the offset of what they hear from that exact centre.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "station/audio_format.h"
#include "station/receive_path.h"
#include "station/transmit_path.h"
#include "tests/support/tone_spectrum.h"

namespace {

constexpr size_t kMarkers = 8192;     // four marker tones of 2048 samples
constexpr double kHalfSpread = 437.5;  // 8/1000: the outer tones, and the markers, from the centre

// A frame with a body long enough for a steady spectrum.
std::vector<int32_t> Frame() {
  std::vector<int32_t> codes = {22, 15, 15, 15, 15};
  for (int i = 0; i < 48; ++i) codes.push_back(32 + (i * 37) % 90);
  codes.insert(codes.end(), {22, '1', 'A', '2', 'F', kEndOfTransmission});
  return codes;
}

// The audio the station plays for the frame at `centre` (8/1000), as 16-bit samples
// read back.
std::vector<double> Played(double centre) {
  auto tx = std::make_unique<TransmitPath>();
  auto rx = std::make_unique<ReceivePath>();
  ModemParameters parameters;
  std::unique_ptr<Modem> modem = MakeModem(ModemSetup{102, centre, ReceiverKind::Classic}, *tx, *rx, parameters);
  for (const int32_t c : Frame()) tx->codes.Push(c);
  modem->Start(-3.0);
  tx->running.store(1);
  std::vector<double> audio;
  for (int guard = 0; guard < 100000; ++guard) {
    while (tx->audio.Empty() && tx->running.load()) modem->TransmitStep();
    AudioBlock block;
    if (!tx->audio.Pop(block)) break;
    for (const double x : block) audio.push_back(CaptureSample(PlaybackSample(x)));
  }
  return audio;
}

// Power at `hz` averaged over Hann-windowed stretches of 1024 samples, half overlapping.
class AveragePower {
 public:
  AveragePower(const std::vector<double>& x, size_t from, size_t to) {
    constexpr size_t n = 1024;
    for (size_t s = from; s + n <= to; s += n / 2)
      for (size_t i = 0; i < n; ++i)
        windowed_.push_back(x[s + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n)));
  }
  double operator()(double hz) const {
    constexpr size_t n = 1024;
    const double w = 2 * std::cos(2 * std::numbers::pi * hz / kStationRate);
    double sum = 0;
    for (size_t s = 0; s < windowed_.size(); s += n) {
      double s1 = 0, s2 = 0;  // Goertzel
      for (size_t i = s; i < s + n; ++i) {
        const double v = windowed_[i] + w * s1 - s2;
        s2 = s1;
        s1 = v;
      }
      sum += s1 * s1 + s2 * s2 - w * s1 * s2;
    }
    return sum;
  }

 private:
  std::vector<double> windowed_;
};

// Where the data's eight tones are, as the shift from centre - 437.5 + 125 k (Hz) that
// gives them the most power: to a hertz within 30 Hz, then to a tenth.
double DataCombShift(const std::vector<double>& audio, double centre) {
  const AveragePower power(audio, kMarkers, audio.size() - kMarkers - kSamplesPerBlock);
  const auto comb = [&](double shift) {
    double sum = 0;
    for (int k = 0; k < 8; ++k) sum += power(centre - kHalfSpread + 125.0 * k + shift);
    return sum;
  };
  double best = -1, best_shift = 0;
  const auto search = [&](double from, double to, double step) {
    for (double shift = from; shift <= to + step / 2; shift += step) {
      const double p = comb(shift);
      if (p > best) {
        best = p;
        best_shift = shift;
      }
    }
  };
  search(-30.0, 30.0, 1.0);
  search(best_shift - 1.0, best_shift + 1.0, 0.1);
  return best_shift;
}

// The four marker tones (low, high, low, high) at the centre's outer tones, and the
// data's tones the reference signal's (1500 Hz, on the grid) moved to the centre:
// the comb of eight tones fits both at the same shift.
TEST(OliviaCentre, MarkersAndDataLieAroundTheCentreExactly) {
  const std::vector<double> reference = Played(1500.0);
  const double reference_shift = DataCombShift(reference, 1500.0);
  for (const double centre : {1201.0, 1531.0, 1500.0, 987.0}) {
    SCOPED_TRACE(centre);
    const std::vector<double> audio = Played(centre);
    ASSERT_EQ(audio.size(), reference.size());
    for (const size_t end : {size_t{0}, audio.size() - kMarkers - kSamplesPerBlock}) {
      for (int seg = 0; seg < 4; ++seg) {
        // The flat part of each marker tone, between its rise and its fall.
        const auto first = audio.begin() + static_cast<long>(end + seg * 2048 + 256);
        const std::vector<double> steady(first, first + 1536);
        const double expected = centre + (seg % 2 == 0 ? -kHalfSpread : kHalfSpread);
        EXPECT_NEAR(testsupport::AnalyseTone(steady, kStationRate, 2.0, 50.0).peak_hz, expected, 0.5)
            << "marker " << seg << (end == 0 ? " opening" : " closing");
      }
    }
    EXPECT_NEAR(DataCombShift(audio, centre), reference_shift, 0.5);
  }
}

// Both receivers, tuned to a centre, report the offset of what they hear from the
// exact centre: zero for the station's own signal wherever it is, the channel's shift
// for a shifted one, the difference of the centres for a signal sent at another.
TEST(OliviaCentre, BothReceiversReportTheOffsetFromTheExactCentre) {
  struct Case {
    double sent_at, shift, tuned_to, offset;
  } cases[] = {
      {1201.0, 0.0, 1201.0, 0.0},   {1531.0, 0.0, 1531.0, 0.0},  {1201.0, 23.4, 1201.0, 23.4},
      {1531.0, -41.0, 1531.0, -41.0}, {1531.0, 0.0, 1500.0, 31.0}, {1500.0, 0.0, 1201.0, 299.0},
  };
  for (const Case& c : cases) {
    std::vector<double> audio(3 * kSamplesPerBlock, 0.0);
    const std::vector<double> sent = Played(c.sent_at);
    audio.insert(audio.end(), sent.begin(), sent.end());
    audio.resize(audio.size() + 16 * kSamplesPerBlock, 0.0);  // the receivers decide about 2 s late
    std::vector<double> heard = audio;
    if (c.shift != 0.0) {
      ChannelModel channel;
      channel.FrequencyShift = c.shift;
      channel.Preset();
      heard.clear();  // the channel appends what it gives
      channel.Process(audio.data(), audio.size(), heard);
    }
    for (const ReceiverKind kind : {ReceiverKind::Classic, ReceiverKind::Deep}) {
      SCOPED_TRACE(testing::Message() << "sent at " << c.sent_at << " shifted " << c.shift << " heard at " << c.tuned_to
                                      << (kind == ReceiverKind::Deep ? ", deep" : ", classic"));
      auto tx = std::make_unique<TransmitPath>();
      auto rx = std::make_unique<ReceivePath>();
      ModemParameters parameters;
      std::unique_ptr<Modem> modem = MakeModem(ModemSetup{102, c.tuned_to, kind}, *tx, *rx, parameters);
      for (size_t pos = 0; pos + kSamplesPerBlock <= heard.size(); pos += kSamplesPerBlock)
        modem->Receive(heard.data() + pos, kSamplesPerBlock);
      const ReceiverState state = rx->reading.Load();
      ASSERT_TRUE(state.known());
      EXPECT_NEAR(state.frequency_offset_hz, c.offset, 1.0);
    }
  }
}

}  // namespace

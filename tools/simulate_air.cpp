#include "tools/simulate_air.h"

#include <algorithm>
#include <cmath>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "tools/transmit.h"

namespace cli {
namespace {

// A transmission's samples as captured, and its power over its data blocks.
std::vector<double> Captured(const std::string& text, unsigned mode, double centre_hz, const CliOptions& o,
                             double& power) {
  ModemSettings setup = o.modem;
  setup.mode = mode;
  setup.centre_hz = centre_hz;
  const Transmission tx = TransmitText(text, setup);
  std::vector<double> out;
  out.reserve(tx.samples.size());
  for (int16_t s : tx.samples) out.push_back(CaptureSample(s));
  const size_t end = std::min(tx.data_end, out.size());
  power = end > tx.data_begin ? ChannelModel::MeanPower(out.data() + tx.data_begin, end - tx.data_begin) : 0.0;
  return out;
}

void AddAt(std::vector<double>& air, size_t at, const std::vector<double>& x, double gain) {
  if (air.size() < at + x.size()) air.resize(at + x.size(), 0.0);
  for (size_t i = 0; i < x.size(); i++) air[at + i] += gain * x[i];
}

}  // namespace

SimulatedAir MakeSimulatedAir(const std::string& first, const std::vector<SentTransmission>& others,
                              const CliOptions& o, double lead_s, double tail_s) {
  SimulatedAir air;
  const size_t lead = static_cast<size_t>(lead_s * kStationRate);
  const size_t tail = static_cast<size_t>(tail_s * kStationRate);
  const std::vector<double> one = Captured(first, o.modem.mode, o.modem.centre_hz, o, air.first_power);
  air.sent.push_back(SentTransmission{first, o.modem.mode, o.modem.centre_hz, 0.0, 0.0,
                                      static_cast<double>(one.size()) / kStationRate});
  AddAt(air.samples, lead, one, 1.0);
  air.samples.resize(air.samples.size() + tail, 0.0);
  if (o.repeat) {  // the same message again once the first has been received
    AddAt(air.samples, air.samples.size(), one, 1.0);
    air.samples.resize(air.samples.size() + tail, 0.0);
  }
  for (SentTransmission t : others) {
    double power = 0;
    const std::vector<double> x = Captured(t.text, t.mode, t.centre_hz, o, power);
    // Its level against the first transmission's, both over their data blocks.
    const double gain = power > 0 ? std::sqrt(air.first_power / power * std::pow(10.0, t.level_db / 10.0)) : 1.0;
    const size_t at = lead + static_cast<size_t>(std::lround(t.start_s * kStationRate));
    AddAt(air.samples, at, x, gain);
    air.samples.resize(std::max(air.samples.size(), at + x.size() + tail), 0.0);
    t.seconds = static_cast<double>(x.size()) / kStationRate;
    air.sent.push_back(t);
  }
  return air;
}

int TransmissionOf(const FrameReport& frame, const std::vector<SentTransmission>& sent, double shift_hz) {
  if (frame.match)
    for (size_t i = 0; i < sent.size(); i++)
      if (frame.text == sent[i].text) return static_cast<int>(i);
  int best = -1;
  double nearest = 0;
  for (size_t i = 0; i < sent.size(); i++) {
    const ModeInfo* m = FindMode(sent[i].mode);
    if (frame.mode != sent[i].mode || m == nullptr) continue;
    const double away = std::abs(frame.heard_hz() - (sent[i].centre_hz + shift_hz));
    if (away <= m->bandwidth_hz / 4.0 && (best < 0 || away < nearest)) best = static_cast<int>(i), nearest = away;
  }
  return best;
}

}  // namespace cli

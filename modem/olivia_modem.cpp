#include "modem/olivia_modem.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "modem/mode_catalogue.h"
#include "modem/olivia_tones.h"
#include "modem/receiver_snr.h"

namespace {

// The receiver's ratio at a decision that counts as a signal heard. Over noise
// alone the best of its candidates reaches about 3.0 to 3.3; the weakest
// signal it still decodes stays above 4.3 (and a usable one far above).
constexpr double kSignalPresentSnr = 4.0;

}  // namespace

OliviaModem::OliviaModem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx, ModemParameters& parameters)
    : Modem(setup, tx, rx, parameters) {
  // Flat envelope with a 256-sample raised-cosine rise and fall.
  for (double& w : tone_window_) w = 1.0;
  for (int i = 0; i < 256; ++i) {
    const double w = 0.5 * (1.0 - std::cos(std::numbers::pi * i / 256.0));
    tone_window_[i] = w;
    tone_window_[kToneWindowLen - 1 - i] = w;
  }
  for (double& v : tone_buffer_) v = 0.0;
  if (setup.receiver == ReceiverKind::Deep) deep_receiver_ = new MFSK_DeepReceiver();
  SetUp();
}

OliviaModem::~OliviaModem() {
  delete deep_receiver_;
  delete[] tx_buffer_;
}

void OliviaModem::SetUp() {
  // Mode 93 takes its tones and bandwidth from the parameters, every other its row.
  const OliviaModeRow row = setup_.mode == 93 ? OliviaModeRow{parameters_.tones_index.load(), parameters_.bandwidth_index.load()}
                                        : OliviaModeRowOf(setup_.mode);
  transmitter_.ToneCount = 2u << row.tones_index;
  transmitter_.BandwidthHz = 125u << row.bandwidth_index;
  transmitter_.ModemRate = kStationRate;
  transmitter_.OutputRate = kStationRate;
  // The tones centred exactly on the centre chosen.
  PlaceOliviaTransmitter(transmitter_, setup_.centre_hz);
  tx_ready_ = transmitter_.Preset() >= 0;
  if (!tx_ready_) return;
  delete[] tx_buffer_;
  tx_buffer_ = new double[transmitter_.MaxOutput];

  ConfigureOliviaReceiver(receiver_, transmitter_.ToneCount, transmitter_.BandwidthHz, setup_.centre_hz,
                          static_cast<uint32_t>(parameters_.search_margin.load()),
                          static_cast<uint32_t>(parameters_.integration_depth.load()));
  rx_ready_ = receiver_.Preset() >= 0;
  if (!rx_ready_) return;
  PresetGauge();
  PresetDeepReceiver();
  // The bandwidth less one tone spacing, the spacing in whole Hz (31 for 4 tones in 125 Hz):
  // the marker tones have always been placed so.
  marker_spread_hz_ = transmitter_.BandwidthHz - transmitter_.BandwidthHz / transmitter_.ToneCount;
}

void OliviaModem::PresetGauge() {
  gauge_.ToneCount = receiver_.ToneCount;
  gauge_.BandwidthHz = receiver_.BandwidthHz;
  gauge_.SampleRate = receiver_.ModemRate;
  // The offset is measured from the tones centred exactly on the centre, as they are sent.
  gauge_.NominalHz = receiver_.OffsetReferenceHz;
  if (gauge_.Preset() < 0) rx_ready_ = false;
}

void OliviaModem::PresetDeepReceiver() {
  if (deep_receiver_ == nullptr) return;
  // A search range asked for in Hz: in the receiver's bins (half a tone spacing each).
  const double bin_hz = receiver_.BandwidthHz / (2.0 * receiver_.ToneCount);
  const uint32_t margin = setup_.search_hz > 0.0 ? static_cast<uint32_t>(std::ceil(setup_.search_hz / bin_hz))
                                                 : receiver_.SearchMargin;
  ConfigureOliviaReceiver(*deep_receiver_, receiver_.ToneCount, receiver_.BandwidthHz, setup_.centre_hz, margin,
                          setup_.confirmations);
  if (setup_.transmissions > 0) deep_receiver_->Transmissions = setup_.transmissions;
  if (deep_receiver_->Preset() < 0) rx_ready_ = false;
}

double OliviaModem::SnrDb(double ratio) const {
  return ReceiverSnrDb(ratio, transmitter_.ToneCount, transmitter_.BandwidthHz);
}

double OliviaModem::BlockSeconds() const {
  return static_cast<double>(receiver_.BlockSymbols) * receiver_.ToneCount / receiver_.BandwidthHz;
}

double OliviaModem::ReceiverDelaySeconds() const {
  // The deep receiver decides each block once its samples are in; the classic one some
  // blocks later. Either way a second and a block more are plenty.
  if (deep_receiver_ != nullptr) return 1.0 + 2 * BlockSeconds();
  return 1.0 + (receiver_.IntegrationDepth + 1) * BlockSeconds();
}

double OliviaModem::ReceiverLatencySeconds() const {
  // Measured: the classic receiver's characters come IntegrationDepth blocks after
  // theirs was on the air; the deep one's within an eighth of a block or so.
  if (deep_receiver_ != nullptr) return BlockSeconds() / 8;
  return receiver_.IntegrationDepth * BlockSeconds();
}

// ---------------------------------------------------------------- transmit

void OliviaModem::Start(double level_db) {
  SetLevel(level_db);
  opening_sent_ = false;
  closing_sent_ = false;
  whole_first_block_ = tx_.whole_first_block.load() != 0;
  tx_ready_ = transmitter_.Preset() >= 0;
  transmitter_.Start();
}

void OliviaModem::AbandonTransmission() {
  end_code_taken_ = false;
  DropStagedSamples();
}

int OliviaModem::TransmitStep() {
  // A transmitter without storage cannot run: end the transmission instead of
  // leaving the station transmitting for ever.
  if (!tx_ready_ || tx_buffer_ == nullptr) {
    end_code_taken_ = false;
    EndTransmission();
    return -1;
  }

  if (!opening_sent_) {
    SendMarkerTones();
    opening_sent_ = true;
    // A transmission that opens with whole blocks has its first block's codes queued
    // before the transmitter begins it.
    if (whole_first_block_)
      for (uint32_t i = 1; i < transmitter_.SymbolBits && !end_code_taken_; ++i) PutTransmitCode();
  }

  if (end_code_taken_ || transmitter_.GetReadReady() < static_cast<int>(transmitter_.SymbolBits)) PutTransmitCode();

  const int n = transmitter_.Output(tx_buffer_);
  if (n > 0) QueueTransmitSamples(tx_buffer_, n);

  if (end_code_taken_ && transmitter_.DoPostambleYet() == 1 && !closing_sent_) {
    closing_sent_ = true;
    SendMarkerTones();
    for (int i = 0; i < kSamplesPerBlock; ++i) tone_buffer_[i] = 0.0;
    QueueTransmitSamples(tone_buffer_, kSamplesPerBlock);
  }

  if (transmitter_.Running() == 0) {
    end_code_taken_ = false;
    EndTransmission();
    return -1;
  }
  return 0;
}

void OliviaModem::PutTransmitCode() {
  int code = 0;
  if (!end_code_taken_) {
    code = NextTransmitCode();
    if (code == kEndOfTransmission) end_code_taken_ = true;
  }
  if (end_code_taken_) {
    transmitter_.Stop();
    return;
  }
  if (code == -1) code = 0;
  parameters_.ext_charset = true;
  if (code >= 128 && code <= 255) {
    transmitter_.PutChar(127);
    transmitter_.PutChar(static_cast<unsigned char>(code - 128));
  } else if (code > 255) {
    transmitter_.PutChar('.');
  } else {
    transmitter_.PutChar(static_cast<unsigned char>(code & 0xFF));
  }
}

double OliviaModem::MarkerOscillator(double freq) {
  marker_phase_ += 2.0 * std::numbers::pi * freq / kStationRate;
  if (marker_phase_ > std::numbers::pi) marker_phase_ -= 2.0 * std::numbers::pi;
  return std::cos(marker_phase_);
}

void OliviaModem::SendMarkerTones() {
  const double first = setup_.centre_hz - marker_spread_hz_ / 2.0;
  const double second = setup_.centre_hz + marker_spread_hz_ / 2.0;
  marker_phase_ = 0.0;
  for (int i = 0; i < kToneWindowLen; ++i) {
    const double v = MarkerOscillator(first) * tone_window_[i];
    tone_buffer_[i] = v;
    tone_buffer_[i + 4096] = v;
  }
  marker_phase_ = 0.0;
  for (int i = 0; i < kToneWindowLen; ++i) {
    const double v = MarkerOscillator(second) * tone_window_[i];
    tone_buffer_[i + 2048] = v;
    tone_buffer_[i + 6144] = v;
  }
  for (int k = 0; k < kToneBufferLen; k += kSamplesPerBlock) QueueTransmitSamples(tone_buffer_ + k, kSamplesPerBlock);
}

// ---------------------------------------------------------------- receive

int OliviaModem::Unescape(int code) {
  if (!parameters_.ext_charset) return code;
  if (escape_pending_) {
    escape_pending_ = 0;
    return code + 128;
  }
  if (code == 127) {
    escape_pending_ = 1;
    return -1;
  }
  return code;
}

void OliviaModem::Receive(const double* samples, int count) {
  // A receiver whose storage could not be had hears nothing.
  if (!rx_ready_ || count <= 0) return;
  if (deep_receiver_ != nullptr) {
    RunDeepReceiver(samples, count);
    return;
  }
  RunClassicReceiver(samples, count);
}

void OliviaModem::RunClassicReceiver(const double* samples, int count) {
  if (count > 0) {
    gauge_.Feed(samples, static_cast<uint32_t>(count));
    receiver_.Process(samples, static_cast<uint32_t>(count));
  } else {
    receiver_.Flush();
  }
  // The receiver's state at the latest decision of this call, accepted or
  // not, is published before its characters, so the link thread that
  // completes a frame with them reads the state that belongs to them, and can
  // tell a signal from noise at every decision. Its signal and frequency are
  // the gauge's: measured on the blocks the receiver decided.
  if (receiver_.DecisionCount != published_decisions_) {
    published_decisions_ = receiver_.DecisionCount;
    const bool signal = receiver_.DecisionSnr >= kSignalPresentSnr;
    // Not measuring, the gauge ends its run (a block of it skipped would join two runs).
    gauge_.Decided(receiver_.DecidedBlockStart, gauge_.NominalHz + receiver_.FrequencyOffset(),
                   signal && measure_signal_);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool measured = measure_signal_ && gauge_.Known();
    const double ratio = measured ? gauge_.SymbolSnr() : nan;
    rx_.reading.Publish(measured ? gauge_.OffsetHz() : receiver_.FrequencyOffset(), ratio, signal, SnrDb(ratio),
                        ReceiverSnrAtLeast(ratio));
  }
  unsigned char c;
  while (receiver_.GetChar(c) > 0) {
    const int m = Unescape(c);
    if (m != -1 && m > 7) rx_.codes.Push(m);
  }
}

void OliviaModem::RunDeepReceiver(const double* samples, int count) {
  MFSK_DeepReceiver& rx = *deep_receiver_;
  const bool flushing = count <= 0;
  if (!flushing) rx.Process(samples, static_cast<uint32_t>(count));
  else rx.Flush();
  // The receiver follows each transmission on a stream of its own and hands
  // them over one at a time. The next stream is taken once the link has
  // read every character of the one before, so that the link completes each
  // frame with the reading of its own transmission (at the end of the
  // captured audio, every stream goes out at once).
  for (;;) {
    if (rx.ReadStreamDone() && (flushing || rx_.codes.Waiting() == 0) && rx.NextStream()) escape_pending_ = 0;
    // As with the classic receiver: the decision's state before its characters.
    if (rx.DecisionCount != published_decisions_ || rx.ReadStream() != published_stream_) {
      published_decisions_ = rx.DecisionCount;
      published_stream_ = rx.ReadStream();
      const double ratio = rx.SignalToNoiseRatio();
      rx_.reading.Publish(rx.FrequencyOffset(), ratio, rx.SignalPresent, SnrDb(ratio), ReceiverSnrAtLeast(ratio));
    }
    // A stream held while another was read may come at once: no more than
    // half the receive codes' ring is filled (the link takes them every
    // tick), the rest follows with the next samples; at the end of the
    // captured audio, what the ring holds.
    MFSK_CharChoice choice;
    const int32_t room = flushing ? decltype(rx_.codes)::kSlotCount - 16 : kReceiveRoom;
    while (rx_.codes.Waiting() < room && rx.ReadChoice(choice) > 0) {
      const bool escaped = escape_pending_ != 0;
      const int m = Unescape(choice.Code);
      if (m == -1 || m <= 7) continue;
      rx_.codes.Push(ReceivedValue(m, choice, !escaped));
    }
    if (!flushing || !rx.ReadStreamDone() || !rx.NextStream()) break;
    escape_pending_ = 0;
  }
  // Whatever stream is read, the station must not talk over any transmission followed.
  rx_.transmissions.store(static_cast<int32_t>(rx.TransmissionsFollowed));
}

void OliviaModem::EndReceiverStream() {
  if (rx_ready_) {
    // What the receiver still holds of the old stream goes out first.
    if (deep_receiver_ != nullptr) {
      RunDeepReceiver(nullptr, -1);
    } else {
      RunClassicReceiver(nullptr, -1);
    }
    receiver_.Reset();
    gauge_.Reset();
    if (deep_receiver_ != nullptr) deep_receiver_->Reset();
  }
  escape_pending_ = 0;
}

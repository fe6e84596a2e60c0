#pragma once
// The Olivia modem: one MFSK transmitter and one MFSK receiver (the classic one, or the
// deep one when chosen) behind the modem seam. Only the mode catalogue makes it.
//
// Transmit: Start begins a transmission; the playback thread then calls TransmitStep
// while TransmitPath::running is up. Each step takes at most one code from the
// transmit codes, feeds the transmitter and queues one symbol period of audio. A
// transmission opens and closes with 1.024 s of marker tones on the lowest and highest
// data tones.
//
// Receive: Receive runs the receiver on the captured samples, undoes the 8-bit escape,
// drops codes below 8 and pushes the rest on the receive codes, each decision's reading
// published before its characters. The classic receiver's signal and offset are
// measured by a signal gauge on the blocks it decided; the deep receiver measures its
// own.
#include <cstdint>

#include "mfsk/deep_receiver.h"
#include "mfsk/receiver.h"
#include "mfsk/signal_gauge.h"
#include "mfsk/transmitter.h"
#include "modem/modem.h"

class OliviaModem final : public Modem {
 public:
  static constexpr int kToneWindowLen = 2048;  // one marker tone, 256 ms
  static constexpr int kToneBufferLen = 8192;  // four marker tones, 1.024 s

  OliviaModem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx, ModemParameters& parameters);
  ~OliviaModem() override;

  void Start(double level_db) override;
  int TransmitStep() override;
  void AbandonTransmission() override;
  void Receive(const double* samples, int count) override;
  void EndReceiverStream() override;
  void MeasureSignal(bool measured) override { measure_signal_ = measured; }
  ReceiverKind receiver_kind() const override {
    return deep_receiver_ != nullptr ? ReceiverKind::Deep : ReceiverKind::Classic;
  }
  double SnrDb(double ratio) const override;
  double ReceiverDelaySeconds() const override;
  double ReceiverLatencySeconds() const override;
  double BlockSeconds() const override;
  std::size_t MarkerSamples() const override { return kToneBufferLen; }

  // What the modem was set up with, for tests and tools.
  uint32_t tone_count() const { return transmitter_.ToneCount; }
  uint32_t bandwidth_hz() const { return transmitter_.BandwidthHz; }
  // Both chains have their storage: the modem can send and hear.
  bool ready() const { return tx_ready_ && rx_ready_; }

 private:
  // Sets both chains up for the mode and the centre.
  void SetUp();
  void PresetDeepReceiver();
  // Sets the classic receiver's signal gauge up for its tones.
  void PresetGauge();
  // Appends the four marker tones (8192 samples) to the transmit audio.
  void SendMarkerTones();
  // Takes the next transmit code to the transmitter (the end code stops it).
  void PutTransmitCode();
  double MarkerOscillator(double freq);
  // Character to deliver for a received code, or -1 for none.
  int Unescape(int code);
  void RunClassicReceiver(const double* samples, int count);
  void RunDeepReceiver(const double* samples, int count);  // count < 0: flush

  MFSK_Transmitter<double> transmitter_;
  MFSK_Receiver<double> receiver_;        // set up whichever receiver hears
  MFSK_DeepReceiver* deep_receiver_ = nullptr;  // owned; only while the deep receiver hears
  MFSK_SignalGauge gauge_;                // the classic receiver's signal report
  double* tx_buffer_ = nullptr;           // owned, the transmitter's MaxOutput samples
  double marker_spread_hz_ = 0.0;         // the marker tones lie this far apart around the centre
  bool tx_ready_ = false;
  bool rx_ready_ = false;
  bool measure_signal_ = true;   // the classic receiver's gauge measures its blocks
  bool end_code_taken_ = false;  // the end code was taken: the transmitter is finishing
  int escape_pending_ = 0;       // 127 received, next code + 128
  bool opening_sent_ = false;    // opening marker tones sent
  bool closing_sent_ = false;    // closing marker tones sent
  bool whole_first_block_ = false;  // this transmission's first block is a whole block of codes
  double marker_phase_ = 0.0;    // radians
  uint32_t published_decisions_ = 0;  // the receiver's DecisionCount last published
  int published_stream_ = -1;         // the deep receiver's stream read when it was published
  // Most receive codes waiting before the deep receiver holds back a stream's characters.
  static constexpr int32_t kReceiveRoom = decltype(ReceivePath::codes)::kSlotCount / 2;
  double tone_window_[kToneWindowLen];
  double tone_buffer_[kToneBufferLen];
};

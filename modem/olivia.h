#pragma once
// The Olivia modem: one MFSK transmitter and one MFSK receiver behind the
// modem interface.
//
// Transmit: Start() begins a transmission; the playback thread then calls
// tx_process() while start_prd is set. Each call takes at most one code from
// the transmit character ring, feeds the transmitter and hands one symbol
// period of audio to ModulateXmtr. A transmission opens and closes with 1.024 s
// of marker tones on the lowest and highest data tones.
//
// Receive: rx_process() keeps the receiver tuned to rx_freq, runs it on the
// captured samples, undoes the 8-bit escape, drops codes below 8 and pushes the
// rest on the receive character ring.
#include <atomic>
#include <cstdint>

#include "mfsk/deep_receiver.h"
#include "mfsk/receiver.h"
#include "mfsk/signal_gauge.h"
#include "mfsk/transmitter.h"
#include "modem/modem.h"

// Squelch settings of the receive path; the squelch is never switched on here.
extern std::atomic<bool> sqlonoff;
extern std::atomic<double> sldrSquelchValue;  // 5.0

// Which receiver hears: the classic one (the MFSK receiver every Olivia
// station has), or the deep one (acquires on the frame's start, more
// sensitive, its characters carry second choices for the frame check; see
// station/received_code.h).
enum class ReceiverKind { Classic, Deep };

// Tone count index and bandwidth index of a mode number.
struct OliviaModeRow {
  int tones_index;      // tones = 2 << tones_index
  int bandwidth_index;  // bandwidth = 125 Hz << bandwidth_index
};
OliviaModeRow olivia_mode_row(unsigned mode);

// Distance from the centre to the lowest tone, Hz: B (1 - 0.5/T) / 2 for T
// tones in B Hz (468.75 Hz for 8 tones in 1000 Hz). The receiver and the
// preset transmitter use its whole-Hz part, tx_init the exact value.
double OliviaToneOffset(uint32_t BandwidthHz, uint32_t ToneCount);
// Its whole-Hz part.
int OliviaWholeToneOffset(uint32_t BandwidthHz, uint32_t ToneCount);

// Places a chain's tones: the lowest tone (the highest when reversed) lies
// `offset` Hz below (above) `centre`; CarrierFactor is in units of 500 Hz.
template <class Chain>
void PlaceOliviaTones(Chain& chain, double centre, double offset, bool reverse) {
  chain.CarrierFactor = static_cast<float>((reverse ? centre + offset : centre - offset) / 500.0);
  chain.ReverseOrder = reverse ? 1 : 0;
}

// Gives a receiver the settings the Olivia modem gives its own for ToneCount
// tones in BandwidthHz around CentreHz (before Preset): the station's sample
// rate on both sides, the search margin in bins and the integration depth in
// blocks, tones placed at the whole-Hz offset.
void ConfigureOliviaReceiver(MFSK_Receiver<double>& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin = 8, uint32_t IntegrationDepth = 4,
                             bool reverse = false);
// The deep receiver gets the same tone layout and search, and the pilot
// every transmission of the station opens with.
void ConfigureOliviaReceiver(MFSK_DeepReceiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin = 8, bool reverse = false);

// The codes every transmission of the station begins with: the link frames
// each message, and a frame opens with its start marker.
inline constexpr uint8_t kFrameStartCodes[] = {22, 15, 15, 15, 15};
// The characters of the whole blocks a transmission with ToneCount tones
// opens with (log2 ToneCount a block), as the transmit path places the
// frame's start marker: into Codes (Room entries); returns how many.
uint32_t OliviaPilot(uint32_t ToneCount, uint8_t* Codes, uint32_t Room);

// The receive ring's value for a character the deep receiver decided, with
// its runner-up and margin when that is a plain 7-bit code (above the
// control codes the ring never carries, not the escape 127), and the mark
// of a character decided from a repeat (station/received_code.h).
int32_t ReceivedValue(int Code, const MFSK_CharChoice& Choice, bool WithRunnerUp);

// Next code of the transmit character ring, or -1 when it is empty.
int get_tx_char(Station& station);

class olivia : public modem {
 public:
  static constexpr int kToneWindowLen = 2048;  // one marker tone, 256 ms
  static constexpr int kToneBufferLen = 8192;  // four marker tones, 1.024 s

  olivia(Station& station, unsigned mode, configuration& config = progdefaults,
         ReceiverKind kind = ReceiverKind::Classic);
  ~olivia() override;

  void init() override;
  void tx_init() override;
  void rx_init() override;
  void restart() override;
  void rx_flush() override;
  int tx_process() override;
  int rx_process(const double* samples, int count) override;

  // The receiver that hears from the next rx_process on (called on the
  // thread that runs rx_process; the deep receiver is built or released here).
  void SelectReceiver(ReceiverKind kind);
  ReceiverKind receiver_kind() const { return deep_receiver != nullptr ? ReceiverKind::Deep : ReceiverKind::Classic; }

  // Begins a transmission; the frame and -3 must already be on the ring.
  void Start();
  // Transmit level of the next transmission, dB: Station::tx_level_cdb.
  double TransmitLevelDb() const;
  // Appends the four marker tones (8192 samples) to the transmit audio.
  void send_tones();
  // Next sample of the marker-tone oscillator at freq Hz.
  double nco(double freq);
  // Character to deliver for a received code, or -1 for none.
  int unescape(int code);

  MFSK_Transmitter<double>* transmitter = nullptr;  // owned
  MFSK_Receiver<double>* receiver = nullptr;        // owned; set up whichever receiver hears
  MFSK_DeepReceiver* deep_receiver = nullptr;       // owned; only while the deep receiver hears
  MFSK_SignalGauge* gauge = nullptr;                // owned; the signal report of the classic receiver
  double* tx_buffer = nullptr;                      // owned, tx_buffer_len samples
  uint32_t tx_buffer_len = 0;                       // the transmitter's MaxOutput
  int escape_pending = 0;                           // 127 received, next code + 128
  int cur_search_margin = 0;
  int cur_integration_depth = 0;
  int cur_tones_index = 0;
  int cur_bandwidth_index = 0;
  int preamble_sent = 0;     // opening marker tones sent
  int postamble_sent = 0;    // closing marker tones sent
  double nco_phase = 0.0;    // radians
  double tx_centre = 0.0;    // Hz
  double rx_tuned_freq = 0.0;  // Hz the receiver is tuned to; 0 until the first rx_process
  double tone_window[kToneWindowLen];
  double tone_buffer[kToneBufferLen];

 private:
  bool ConfigurationChanged() const;
  // rx_process and rx_flush of the deep receiver.
  void RunDeepReceiver(const double* samples, int count);
  void PresetDeepReceiver();
  // Sets the classic receiver's signal gauge up for its present tones.
  void PresetGauge();
  bool tx_ready_ = false;  // the transmitter's storage exists
  bool rx_ready_ = false;  // the receiver's storage exists
  uint32_t rx_published_decisions_ = 0;  // the receiver's DecisionCount last published
};

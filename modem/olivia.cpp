#include "modem/olivia.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "mfsk/codes.h"
#include "station/received_code.h"

std::atomic<bool> sqlonoff{false};
std::atomic<double> sldrSquelchValue{5.0};

OliviaModeRow olivia_mode_row(unsigned mode) {
  // Modes 94..111: the tone/bandwidth pairs in use; everything else is 64/250.
  static constexpr OliviaModeRow kRows[] = {
      {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},  // 94..98: 4 tones
      {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4},  // 99..103: 8 tones
      {3, 2}, {3, 3}, {3, 4},                  // 104..106: 16 tones
      {4, 3}, {4, 4},                          // 107..108: 32 tones
      {5, 2}, {5, 3}, {5, 4},                  // 109..111: 64 tones
  };
  if (mode >= 94 && mode <= 111) return kRows[mode - 94];
  return {5, 1};
}

int32_t ReceivedValue(int Code, const MFSK_CharChoice& Choice, bool WithRunnerUp) {
  const bool plain = WithRunnerUp && Choice.Alternative > 7 && Choice.Alternative != 127;
  const int32_t value = plain ? PackReceivedCode(Code, Choice.Alternative, Choice.Margin) : Code;
  return Choice.Combined ? value | kFromRepeat : value;
}

int get_tx_char(Station& station) {
  int32_t code;
  return station.CBufer.Pop(code) ? code : -1;
}

olivia::olivia(Station& st, unsigned mode, configuration& cfg, ReceiverKind kind) : modem(st, cfg) {
  mode_number = mode;
  sample_rate = kStationRate;
  const OliviaModeRow row = olivia_mode_row(mode);
  cur_tones_index = row.tones_index;
  cur_bandwidth_index = row.bandwidth_index;
  config.tones_index = row.tones_index;
  config.bandwidth_index = row.bandwidth_index;
  config.search_margin = 8;
  config.integration_depth = 4;
  transmitter = new MFSK_Transmitter<double>();
  receiver = new MFSK_Receiver<double>();
  gauge = new MFSK_SignalGauge();
  if (kind == ReceiverKind::Deep) deep_receiver = new MFSK_DeepReceiver();
  rx_tuned_freq = 0.0;
  // Flat envelope with a 256-sample raised-cosine rise and fall.
  for (double& w : tone_window) w = 1.0;
  for (int i = 0; i < 256; ++i) {
    const double w = 0.5 * (1.0 - std::cos(std::numbers::pi * i / 256.0));
    tone_window[i] = w;
    tone_window[kToneWindowLen - 1 - i] = w;
  }
  for (double& v : tone_buffer) v = 0.0;
}

olivia::~olivia() {
  delete transmitter;
  delete receiver;
  delete gauge;
  delete deep_receiver;
  delete[] tx_buffer;
}

void olivia::init() {
  restart();
  modem::init();
  rx_init();
  set_freq(1500.0);
}

double OliviaToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return BandwidthHz * (1.0 - 0.5 / ToneCount) / 2.0;
}

int OliviaWholeToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return static_cast<int>(OliviaToneOffset(BandwidthHz, ToneCount));
}

uint32_t OliviaPilot(uint32_t ToneCount, uint8_t* Codes, uint32_t Room) {
  uint32_t bits = 0;
  while ((2u << bits) <= ToneCount && bits < 8) bits++;
  if (bits == 0 || Room < bits) return 0;
  // tx_process hands the transmitter one code per symbol period, and the
  // transmitter takes a block's characters when the block begins: the first
  // block carries the first code alone (NUL after it), the next ones the
  // codes that queued up meanwhile.
  uint32_t n = 0, next = 1;
  Codes[n++] = kFrameStartCodes[0];
  while (n < bits) Codes[n++] = 0;
  while (next + bits <= sizeof kFrameStartCodes && n + bits <= Room)
    for (uint32_t i = 0; i < bits; i++) Codes[n++] = kFrameStartCodes[next++];
  return n;
}

namespace {

// The receiver's ratio at a decision that counts as a signal heard. Over noise
// alone the best of its candidates reaches about 3.0 to 3.3; the weakest
// signal it still decodes stays above 4.3 (and a usable one far above).
constexpr double kSignalPresentSnr = 4.0;

}  // namespace

void ConfigureOliviaReceiver(MFSK_Receiver<double>& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, uint32_t IntegrationDepth, bool reverse) {
  receiver.ToneCount = ToneCount;
  receiver.BandwidthHz = BandwidthHz;
  receiver.SearchMargin = SearchMargin;
  receiver.IntegrationDepth = IntegrationDepth;
  receiver.AcceptThreshold = 0.0;  // Preset raises it to its minimum
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount), reverse);
}

void ConfigureOliviaReceiver(MFSK_DeepReceiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, bool reverse) {
  receiver.ToneCount = ToneCount;
  receiver.BandwidthHz = BandwidthHz;
  receiver.SearchMargin = SearchMargin;
  receiver.PilotLength = OliviaPilot(ToneCount, receiver.PilotCodes, MFSK_DeepReceiver::kMaxPilot);
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount), reverse);
}

void olivia::SelectReceiver(ReceiverKind kind) {
  if (kind == receiver_kind()) return;
  if (kind == ReceiverKind::Deep) {
    deep_receiver = new MFSK_DeepReceiver();
    PresetDeepReceiver();
  } else {
    delete deep_receiver;
    deep_receiver = nullptr;
  }
  escape_pending = 0;
}

void olivia::PresetGauge() {
  gauge->ToneCount = receiver->ToneCount;
  gauge->BandwidthHz = receiver->BandwidthHz;
  gauge->SampleRate = receiver->ModemRate;
  gauge->NominalHz = receiver->Demod.FirstBin * receiver->ModemRate / receiver->Demod.FftSize;
  if (gauge->Preset() < 0) rx_ready_ = false;
}

void olivia::PresetDeepReceiver() {
  if (deep_receiver == nullptr) return;
  ConfigureOliviaReceiver(*deep_receiver, receiver->ToneCount, receiver->BandwidthHz, rx_freq, receiver->SearchMargin,
                          reverse);
  if (deep_receiver->Preset() < 0) rx_ready_ = false;
}

void olivia::restart() {
  if (mode_number == 93) {
    cur_tones_index = config.tones_index;
    cur_bandwidth_index = config.bandwidth_index;
  }
  cur_search_margin = config.search_margin;
  cur_integration_depth = config.integration_depth;

  sample_rate = kStationRate;
  bandwidth_hz = static_cast<double>(125 << cur_bandwidth_index);

  transmitter->ToneCount = 2u << cur_tones_index;
  transmitter->BandwidthHz = static_cast<uint32_t>(bandwidth_hz);
  transmitter->ModemRate = sample_rate;
  transmitter->OutputRate = sample_rate;
  tx_centre = get_txfreq_woffset();
  PlaceOliviaTones(*transmitter, tx_centre, OliviaWholeToneOffset(transmitter->BandwidthHz, transmitter->ToneCount),
                   reverse);
  tx_ready_ = transmitter->Preset() >= 0;
  if (!tx_ready_) return;

  tx_buffer_len = transmitter->MaxOutput;
  delete[] tx_buffer;
  tx_buffer = new double[tx_buffer_len];

  ConfigureOliviaReceiver(*receiver, transmitter->ToneCount, static_cast<uint32_t>(bandwidth_hz), rx_freq,
                          static_cast<uint32_t>(cur_search_margin), static_cast<uint32_t>(cur_integration_depth),
                          reverse);
  receiver->AcceptThreshold = sqlonoff ? clamp(sldrSquelchValue / 5.0 + 3.0, 0.0, 90.0) : 0.0;
  rx_ready_ = receiver->Preset() >= 0;
  if (!rx_ready_) return;
  PresetGauge();
  PresetDeepReceiver();

  set_bandwidth(transmitter->BandwidthHz - transmitter->BandwidthHz / transmitter->ToneCount);
}

// The operator's transmit level: -300 hundredths, the default, is exactly -3.0 dB.
double olivia::TransmitLevelDb() const { return station.tx_level_cdb.load() / 100.0; }

void olivia::tx_init() {
  config.tx_level_db = TransmitLevelDb();
  preamble_sent = 0;
  postamble_sent = 0;
  tx_centre = get_txfreq_woffset();
  rx_flush();
  // Here the offset is not truncated: 468.75 Hz for 8 tones in 1000 Hz.
  PlaceOliviaTones(*transmitter, tx_centre, OliviaToneOffset(transmitter->BandwidthHz, transmitter->ToneCount),
                   reverse);
  tx_ready_ = transmitter->Preset() >= 0;
  transmitter->Start();
  escape_pending = 0;
}

void olivia::rx_init() {
  if (rx_ready_) receiver->Reset();
  if (rx_ready_) gauge->Reset();
  if (rx_ready_ && deep_receiver != nullptr) deep_receiver->Reset();
  escape_pending = 0;
}

void olivia::Start() {
  config.tx_level_db = TransmitLevelDb();
  preamble_sent = 0;
  postamble_sent = 0;
  tx_centre = get_txfreq_woffset();
  tx_ready_ = transmitter->Preset() >= 0;
  transmitter->Start();
}

bool olivia::ConfigurationChanged() const {
  if (mode_number == 93 &&
      (cur_tones_index != config.tones_index || cur_bandwidth_index != config.bandwidth_index))
    return true;
  return cur_search_margin != config.search_margin || cur_integration_depth != config.integration_depth;
}

int olivia::tx_process() {
  modem::tx_process();
  if (ConfigurationChanged()) restart();

  // A transmitter without storage cannot run: end the transmission instead of
  // leaving the station transmitting for ever.
  if (!tx_ready_ || tx_buffer == nullptr) {
    stop_tx = false;
    station.start_prd.store(0, std::memory_order_release);
    return -1;
  }

  if (preamble_sent != 1) {
    send_tones();
    preamble_sent = 1;
  }

  if (stop_tx || transmitter->GetReadReady() < static_cast<int>(transmitter->SymbolBits)) {
    int code = 0;
    if (!stop_tx) {
      code = get_tx_char(station);
      if (code == -3) stop_tx = true;
    }
    if (stop_tx) {
      transmitter->Stop();
    } else {
      if (code == -1) code = 0;
      config.ext_charset = true;
      if (code >= 128 && code <= 255) {
        transmitter->PutChar(127);
        transmitter->PutChar(static_cast<unsigned char>(code - 128));
      } else if (code > 255) {
        transmitter->PutChar('.');
      } else {
        transmitter->PutChar(static_cast<unsigned char>(code & 0xFF));
      }
    }
  }

  const int n = transmitter->Output(tx_buffer);
  if (n > 0) ModulateXmtr(tx_buffer, n);

  if (stop_tx && transmitter->DoPostambleYet() == 1 && postamble_sent != 1) {
    postamble_sent = 1;
    send_tones();
    for (int i = 0; i < kSamplesPerBlock; ++i) tone_buffer[i] = 0.0;
    ModulateXmtr(tone_buffer, kSamplesPerBlock);
  }

  if (transmitter->Running() == 0) {
    stop_tx = false;
    station.start_prd.store(0, std::memory_order_release);
    return -1;
  }
  return 0;
}

double olivia::nco(double freq) {
  nco_phase += 2.0 * std::numbers::pi * freq / sample_rate;
  if (nco_phase > std::numbers::pi) nco_phase -= 2.0 * std::numbers::pi;
  return std::cos(nco_phase);
}

void olivia::send_tones() {
  double first = tx_centre - bandwidth_hz / 2.0;
  double second = tx_centre + bandwidth_hz / 2.0;
  if (reverse) std::swap(first, second);
  nco_phase = 0.0;
  for (int i = 0; i < kToneWindowLen; ++i) {
    const double v = nco(first) * tone_window[i];
    tone_buffer[i] = v;
    tone_buffer[i + 4096] = v;
  }
  nco_phase = 0.0;
  for (int i = 0; i < kToneWindowLen; ++i) {
    const double v = nco(second) * tone_window[i];
    tone_buffer[i + 2048] = v;
    tone_buffer[i + 6144] = v;
  }
  for (int k = 0; k < kToneBufferLen; k += kSamplesPerBlock) ModulateXmtr(tone_buffer + k, kSamplesPerBlock);
}

int olivia::unescape(int code) {
  if (!config.ext_charset) return code;
  if (escape_pending) {
    escape_pending = 0;
    return code + 128;
  }
  if (code == 127) {
    escape_pending = 1;
    return -1;
  }
  return code;
}

int olivia::rx_process(const double* samples, int count) {
  if (ConfigurationChanged()) restart();

  // The receiver's copy of the tone layout (equal to the transmitter's since
  // restart): the link thread re-presets the transmitter at every Start.
  const int off = OliviaWholeToneOffset(receiver->BandwidthHz, receiver->ToneCount);
  // A NaN frequency compares unequal, so it retunes too.
  const bool freq_changed = !(rx_freq == rx_tuned_freq);
  const bool order_differs = reverse ? receiver->ReverseOrder == 0 : receiver->ReverseOrder != 0;
  if (freq_changed || order_differs) {
    PlaceOliviaTones(*receiver, rx_freq, off, reverse);
    rx_tuned_freq = rx_freq;
    rx_ready_ = receiver->Preset() >= 0;
    if (rx_ready_) PresetGauge();
    if (rx_ready_) PresetDeepReceiver();
  }
  // A receiver whose storage could not be had hears nothing until the next retune.
  if (!rx_ready_) return 0;
  receiver->AcceptThreshold = sqlonoff ? clamp(sldrSquelchValue / 5.0 + 3.0, 0.0, 90.0) : 0.0;
  if (deep_receiver != nullptr) {
    RunDeepReceiver(samples, count);
    return 0;
  }
  if (count > 0) {
    gauge->Feed(samples, static_cast<uint32_t>(count));
    receiver->Process(samples, static_cast<uint32_t>(count));
  }

  // The receiver's state at the latest decision of this call, accepted or
  // not, is published before its characters, so the link thread that
  // completes a frame with them reads the state that belongs to them, and can
  // tell a signal from noise at every decision. Its signal and frequency are
  // the gauge's: measured on the blocks the receiver decided.
  if (receiver->DecisionCount != rx_published_decisions_) {
    rx_published_decisions_ = receiver->DecisionCount;
    const bool signal = receiver->DecisionSnr >= kSignalPresentSnr;
    gauge->Decided(receiver->DecidedBlockStart, gauge->NominalHz + receiver->FrequencyOffset(), signal);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    station.rx_reading.Publish(gauge->Known() ? gauge->OffsetHz() : receiver->FrequencyOffset(),
                               gauge->Known() ? gauge->SymbolSnr() : nan, signal);
  }
  unsigned char c;
  while (receiver->GetChar(c) > 0) {
    const int m = unescape(c);
    if (m != -1 && m > 7) station.Bufer_Olivia.Push(m);
  }
  return 0;
}

void olivia::RunDeepReceiver(const double* samples, int count) {
  MFSK_DeepReceiver& rx = *deep_receiver;
  if (count > 0) rx.Process(samples, static_cast<uint32_t>(count));
  else if (count < 0) rx.Flush();  // rx_flush
  // As with the default receiver: the decision's state before its characters.
  if (rx.DecisionCount != rx_published_decisions_) {
    rx_published_decisions_ = rx.DecisionCount;
    station.rx_reading.Publish(rx.FrequencyOffset(), rx.SignalToNoiseRatio(), rx.SignalPresent);
  }
  MFSK_CharChoice choice;
  while (rx.GetChoice(choice) > 0) {
    const bool escaped = escape_pending != 0;
    const int m = unescape(choice.Code);
    if (m == -1 || m <= 7) continue;
    station.Bufer_Olivia.Push(ReceivedValue(m, choice, !escaped));
  }
}

void olivia::rx_flush() {
  if (!rx_ready_) return;
  if (deep_receiver != nullptr) {
    RunDeepReceiver(nullptr, -1);
    return;
  }
  receiver->Flush();
  unsigned char c;
  while (receiver->GetChar(c) > 0) station.Bufer_Olivia.Push(c);
}

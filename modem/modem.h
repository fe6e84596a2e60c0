#pragma once
// Abstract sound-card modem: tuning, sample rate, occupied bandwidth and mode
// number, and QueueTransmitSamples, which scales and clips transmit samples and hands
// them to the station's transmit-audio ring in blocks of 512.
//
// The virtual interface is the contract between the station's threads and a
// concrete mode; it keeps the order and the empty bodies of the full modem
// family, of which this program uses only a few operations.
//
// Failure: nothing throws. A modem whose chains cannot be set up (a mode or
// centre they cannot use, no storage) stays harmless: rx_process hears
// nothing until the next retune, and tx_process ends the transmission at
// once (transmitter_running falls, -1) instead of leaving the station transmitting.
// tx_process returns 0 while a transmission goes on and -1 when it has ended.
#include <cstdint>

#include "modem/modem_parameters.h"
#include "station/station.h"

class modem {
 public:
  // The modem writes transmit audio to `station` and reads its settings from `config`.
  explicit modem(Station& station, ModemParameters& config = default_modem_parameters);
  modem(const modem&) = delete;
  modem& operator=(const modem&) = delete;

  virtual ~modem();
  virtual void init();  // clears stop_tx
  virtual void tx_init() = 0;
  virtual void rx_init() = 0;
  virtual void restart() = 0;
  virtual void rx_flush() {}
  virtual int tx_process();  // 0
  virtual int rx_process(const double* samples, int count) = 0;
  virtual void shutdown() {}
  virtual void set1(int, int) {}
  virtual void set2(int, int) {}
  virtual void makeTxViewer(int, int) {}
  virtual void searchDown() {}
  virtual void searchUp() {}
  virtual void set_freq(double f);  // both centre frequencies, Hz
  virtual void send_color_image(const char*) {}
  virtual void send_Grey_image(const char*) {}
  virtual void ifkp_send_image(const char*, bool) {}
  virtual void ifkp_send_avatar() {}
  virtual void m_ifkp_send_avatar() {}
  virtual void thor_send_image(const char*, bool) {}
  virtual void thor_send_avatar() {}
  virtual void m_thor_send_avatar() {}
  virtual void incWPM() {}
  virtual void decWPM() {}
  virtual void toggleWPM() {}
  virtual void sync_parameters() {}
  virtual void update_Status() {}
  virtual void refresh_scope() {}

  uint32_t get_mode() const { return mode_number; }
  // Transmit centre, Hz: fixed at 1500 for mode 154, else tx_freq.
  double get_txfreq_woffset() const;
  void set_bandwidth(double b) { bandwidth_hz = b; }
  // Scales samples in place by the transmit level (at most 0.95), clips them to
  // +-0.95 and appends them to the staging block; every full block of 512 is
  // published on the transmit-audio ring. Never waits, never refuses.
  void QueueTransmitSamples(double* samples, int count);

  double rx_freq = 1500.0;     // Hz, receive centre
  double tx_freq = 1500.0;     // Hz, transmit centre
  uint32_t mode_number = 0;    // set by the derived constructor
  bool stop_tx = false;        // end-of-transmission latch of the transmit path
  int sample_rate = 0;         // Hz, set by the derived constructor
  bool reverse = false;        // highest tone for symbol 0
  double bandwidth_hz = 0.0;   // Hz, spread of the marker tones

  Station& station;       // transmit-audio ring and staging block, flags
  ModemParameters& config;  // transmit level and mode settings

  static constexpr double kMaxLevel = 0.95;  // full scale is 1.0
};

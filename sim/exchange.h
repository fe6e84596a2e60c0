#pragma once
// Two stations in one process, each its own station core, A sending a message to B:
// A's transmissions reach B through a forward channel, B's reach A through a back
// channel, each with its own noise, fading, offset and clock error (sim/channel_model.h);
// neither station hears itself, as a transceiver does not while it transmits. Time is
// the audio's: both cores tick every 100 ms of it, and their waits run on it. A third
// station may put confirmations of other messages on the back channel. For the tests,
// the benchmarks and `veskor-cli simulate --exchange`; not for the real-time paths.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/delivery_keeper.h"
#include "core/station_events.h"
#include "station/station_settings.h"

class StationCore;

struct ExchangeLink {
  bool noise = true;           // white noise at snr_db; without it the channel is clean
  double snr_db = 0.0;         // dB in 2500 Hz over the data blocks
  std::string fading;          // "", or a profile of kFadingProfiles
  double offset_hz = 0.0;
  double ppm = 0.0;
  bool cut = false;            // nothing passes (only noise arrives)
};

struct ExchangeStation {
  DeliverySettings delivery;
  ReceiverChoice receivers = ReceiverChoice::Both;
};

// A confirmation of another message, sent by a third station on the back channel
// `after_s` seconds after the end of A's first transmission.
struct IntruderConfirmation {
  double after_s = 0.0;
  std::uint16_t crc = 0;
  std::uint16_t number = 0;
  int snr_db = 0;
};

// A message of a third station, heard by B (`to_b`) or by A, from `at_s` seconds of the
// exchange's audio on.
struct IntruderMessage {
  double at_s = 0.0;
  bool to_b = true;
  std::string text;  // Windows-1251
};

struct ExchangeSetup {
  unsigned mode = 102;
  double centre_hz = 1500.0;
  std::string text;            // Windows-1251
  ExchangeLink forward, back;
  ExchangeStation a, b;
  std::uint64_t seed = 1;
  int a_number = -1;           // the number A's message carries (0..4095); -1 A's own
  double lead_in_s = 1.0;      // of channel before A presses "Передать"
  double limit_s = 300.0;      // the exchange is given up after this much audio
  double settle_s = 20.0;      // run on this long after A's message is settled (what B still owes)
  std::vector<IntruderConfirmation> intruders;
  std::vector<IntruderMessage> messages;
  // Called once both cores are made, before any audio (a test may reach A's core, put
  // A's message on its queue itself: then `press_a` false), and before they are gone.
  bool press_a = true;
  std::function<void(StationCore& a, StationCore& b)> started;
  std::function<void()> ending;
};

struct ExchangeResult {
  DeliveryState outcome = DeliveryState::Waiting;  // A's message at the end
  DeliveryEnd end = DeliveryEnd::None;
  int transmissions = 0;                            // A's transmissions of it
  // From the last sample of A's last transmission on the air to A's "confirmed", s.
  double air_end_to_confirmed_s = std::numeric_limits<double>::quiet_NaN();
  double far_snr_db = std::numeric_limits<double>::quiet_NaN();  // as B said it heard it
  bool far_snr_at_least = false;
  // B: frames that passed with A's text, of them come again; its confirmations sent,
  // and from the end of the first frame B passed to the start of its first confirmation.
  int b_passed = 0;
  int b_came_again = 0;
  int b_confirmations = 0;
  double b_answer_delay_s = std::numeric_limits<double>::quiet_NaN();
  double b_snr_db = std::numeric_limits<double>::quiet_NaN();  // the SNR B measured (its first pass)
  int a_confirmations_heard = 0;  // confirmation frames A heard (any message's)
  double seconds = 0.0;           // audio run
  // Moments of the audio, s: A's first transmission on the air, B's first confirmation
  // on the air, and the end of each third station's message (in the order given).
  double a_first_air_s = std::numeric_limits<double>::quiet_NaN();
  double b_first_answer_air_s = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> message_ends_s;
};

// Runs the exchange until A's message is settled (confirmed or not) and B has nothing
// left to send, or the limit.
ExchangeResult RunExchange(const ExchangeSetup& setup);

// The mean power of the data blocks of a message of the station, at its transmit level:
// what a channel's SNR is measured against.
double StationSignalPower(unsigned mode, double centre_hz);

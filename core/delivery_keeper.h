#pragma once
// Delivery confirmation, as one station keeps it (pure logic, no threads; times are
// seconds of the station's clock):
//  - sending: a message that asks for a confirmation waits for it after each
//    transmission, for `wait_s` of listening (time the station is not transmitting
//    itself); a confirmation that carries its check value and number confirms it;
//    otherwise it goes again, up to `repeats` times, and then it is unconfirmed;
//  - answering: a message heard that passed and asks for one gets a confirmation (its
//    check value, number and the SNR it was heard at), unless it is one of this
//    station's own (heard back through a loop), or answering is off; a repeat of a
//    message that passed here lately is answered again and told as come again;
//  - listening before talking: no automatic transmission (a confirmation, a repeat)
//    starts while the channel is busy (a signal heard, a frame open) or within
//    `guard_s` after; one that waited `give_up_s` for the channel is given up.
// The station core feeds it and sends what it gives.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/station_events.h"
#include "station/send_queue.h"

struct DeliverySettings {
  bool confirm_received = true;  // answer messages that ask for a confirmation
  int repeats = 2;               // 0..kMaxRepeats: transmissions after the first while unconfirmed
  static constexpr int kMaxRepeats = 5;
  bool operator==(const DeliverySettings&) const = default;
};

// The timing of one mode.
struct DeliveryTiming {
  double wait_s = 12.0;     // listening after a transmission's end before it goes again
  double guard_s = 0.5;     // quiet after the channel was busy before an automatic transmission
  double give_up_s = 30.0;  // an automatic transmission waits at most this long for the channel
};

// The far station answers within kAnswerS of a frame's end when the channel is free, its
// keying may take up to kKeyingS more, and the confirmation then takes its time on the
// air (`confirmation_air_s`); this station's receivers tell it `decision_delay_s` after
// its end; a margin on top. The guard is a little silence after whatever was heard last
// (the closing marker tones of a transmission are heard as such, core/marker_listener.h).
DeliveryTiming DeliveryTimingFor(double confirmation_air_s, double decision_delay_s);
inline constexpr double kAnswerS = 3.0;
inline constexpr double kKeyingS = 1.0;
inline constexpr double kWaitMarginS = 1.5;

// How long a confirmation frame is on the air in a mode: the opening marker tones
// (`marker_s`), its codes in blocks of `symbol_bits` characters, half a symbol, the
// closing marker tones and a block of silence.
double ConfirmationAirSeconds(double marker_s, double block_s, int symbol_bits, double symbol_s);

// What Next may tell besides a transmission to make.
struct DeliveryOutcome {
  std::vector<DeliveryReport> reports;  // messages whose delivery changed
  int confirmations_given_up = 0;       // confirmations that could not go out: the channel stayed busy
};

class DeliveryKeeper {
 public:
  // Recent messages remembered: those sent (never answered as another's) and those
  // that passed here (a repeat of one is come again), for this long.
  static constexpr double kRememberS = 600.0;
  static constexpr std::size_t kRememberCount = 256;

  explicit DeliveryKeeper(std::uint16_t first_number = 0) : next_number_(first_number) {}

  void SetSettings(const DeliverySettings& s) { settings_ = s; }
  const DeliverySettings& settings() const { return settings_; }
  void SetTiming(const DeliveryTiming& t) { timing_ = t; }
  const DeliveryTiming& timing() const { return timing_; }

  // --- the channel, every tick
  // `busy`: a signal is heard or a frame is open now; `transmitting`: the station itself.
  void Hear(double now_s, bool busy, bool transmitting);
  bool ChannelFree(double now_s) const;

  // --- sending
  // The number the next message that asks for a confirmation carries.
  std::uint16_t TakeNumber();
  void SetNextNumber(std::uint16_t number) { next_number_ = static_cast<std::uint16_t>(number & 0x0FFF); }
  // A message went on the air (its first transmission or a repeat).
  void Started(const OutgoingMessage& m, std::uint16_t crc, double now_s);
  // Its transmission is over; a message that asks for a confirmation now waits for it.
  std::optional<DeliveryReport> Ended(std::uint64_t id, double now_s);
  // A confirmation was heard: the message it confirms, if one waits for it.
  std::optional<DeliveryReport> Confirmed(const ConfirmationReport& c, double now_s);
  // The operator ends the waiting: every message waiting ends unconfirmed.
  std::vector<DeliveryReport> CancelWaiting();
  // Messages waiting for their confirmation (or for their repeat to go).
  std::size_t Waiting() const { return waiting_.size(); }

  // --- answering
  // A frame that passed. True when it came again (the same check value and number
  // passed here within kRememberS); a confirmation is queued when it asks for one.
  bool Heard(const FrameReport& f, double now_s);
  // Confirmations waiting for the channel.
  std::size_t AnswersWaiting() const { return answers_.size(); }

  // --- what to send
  // An automatic transmission is due (a confirmation, a repeat): the operator's
  // messages wait behind it.
  bool AutomaticDue() const;
  // The automatic transmission to make now when `may_send` (the station is idle), a
  // confirmation before a repeat, if the channel is free; those that waited too long
  // for the channel are given up into `outcome`. A confirmation comes with id 0: the
  // caller gives it one.
  std::optional<OutgoingMessage> Next(double now_s, bool may_send, DeliveryOutcome& outcome);

 private:
  struct Awaiting {
    OutgoingMessage message;
    std::uint16_t crc = 0;
    int transmissions = 0;
    bool on_air = false;       // a transmission of it is going out
    double ended_s = 0;        // its last transmission ended
    double listened_s = 0;     // listening since then
    bool repeat_due = false;
    double due_since_s = 0;    // its repeat has waited for the channel since
  };
  struct Answer {
    OutgoingMessage confirmation;
    double queued_s = 0;
  };
  struct Remembered {
    std::uint16_t crc, number;
    double at_s;
  };
  static bool Recent(std::deque<Remembered>& list, std::uint16_t crc, std::uint16_t number, double now_s);
  static void Remember(std::deque<Remembered>& list, std::uint16_t crc, std::uint16_t number, double now_s);
  static DeliveryReport ReportOf(const Awaiting& a, DeliveryState state, DeliveryEnd end = DeliveryEnd::None);

  DeliverySettings settings_;
  DeliveryTiming timing_;
  std::uint16_t next_number_;
  double last_busy_s_ = -1e9;
  bool busy_now_ = false;
  double last_heard_s_ = 0;  // the previous Hear
  std::vector<Awaiting> waiting_;
  std::deque<Answer> answers_;
  std::deque<Remembered> sent_;    // this station's own messages
  std::deque<Remembered> passed_;  // messages with a trailer that passed here
};

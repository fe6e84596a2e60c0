// simulate --exchange: two stations, A sending to B with a request for a confirmation;
// B's confirmation comes back over a channel of its own; A repeats while it does not.
#include <cmath>
#include <cstdio>

#include "sim/exchange.h"
#include "tools/commands.h"
#include "tools/text_convert.h"

namespace cli {
namespace {

// Only an unconfirmed delivery looks at r.end, to tell a busy channel from plain silence; the two
// states that break out share the closing words for an exchange that did not finish.
const char* OutcomeWords(const ExchangeResult& r) {
  switch (r.outcome) {
    case DeliveryState::Confirmed:
      return "доставлено";
    case DeliveryState::Unconfirmed:
      return r.end == DeliveryEnd::ChannelBusy ? "не подтверждено (канал занят)" : "не подтверждено";
    case DeliveryState::NotRequested:
    case DeliveryState::Waiting:
      break;
  }
  return "неизвестен: обмен не закончился";
}

std::string ChannelText(const CliOptions& o, bool noise, double snr_db, const std::string& fading, bool cut) {
  // A cut channel carries nothing, so its noise, fading and shift are left out.
  if (cut) return "оборван";
  char s[160];
  if (noise)
    std::snprintf(s, sizeof s, "SNR %+.1f дБ в 2500 Гц", snr_db);
  else
    std::snprintf(s, sizeof s, "без шума");
  // Copied out because s is written again below; the fading name joins the string and so is not
  // bound by the buffer's size.
  std::string out = s;
  if (!fading.empty()) out += ", замирания " + fading;
  // Either value being non-zero prints both: 0 Hz with 20 ppm gives "сдвиг +0.0 Гц, такт +20.0
  // ppm".
  if (o.offset_hz != 0.0 || o.ppm != 0.0) {
    std::snprintf(s, sizeof s, ", сдвиг %+.1f Гц, такт %+.1f ppm", o.offset_hz, o.ppm);
    out += s;
  }
  return out;
}

}  // namespace

int RunExchange(const CliOptions& o, const std::string& cp1251) {
  ExchangeSetup s;
  s.mode = o.modem.mode;
  s.centre_hz = o.modem.centre_hz;
  s.text = cp1251;
  s.seed = o.seed;
  s.forward.noise = o.snr_set;
  s.forward.snr_db = o.snr_db;
  s.forward.fading = o.fading;
  s.forward.offset_hz = o.offset_hz;
  s.forward.ppm = o.ppm;
  // The way back starts as a copy, so this must follow the last forward field and precede the
  // overrides below.
  s.back = s.forward;
  if (o.back_snr_set) {
    // An SNR given for the way back turns its noise on even when the forward channel has none.
    s.back.noise = true;
    s.back.snr_db = o.back_snr_db;
  }
  if (o.back_fading_set) s.back.fading = o.back_fading;
  // Seen from the other end the difference between the stations changes sign: +5 Hz forward is -5
  // Hz back.
  s.back.offset_hz = -o.offset_hz;
  s.back.ppm = -o.ppm;
  s.back.cut = o.cut_back;
  s.a.receivers = s.b.receivers = o.modem.receivers;
  s.a.delivery.repeats = o.repeats;
  s.b.delivery.confirm_received = !o.no_confirm;
  // This is the overload taking an ExchangeSetup, not a recursive call.
  const ExchangeResult r = RunExchange(s);

  // Windows-1251 has one byte per character, so size() counts characters.
  std::printf("передано:  %s, A просит подтвердить приём, повторов не больше %d\n",
              CountOf(static_cast<long long>(cp1251.size()), "знак", "знака", "знаков").c_str(), o.repeats);
  std::printf("канал A→B: %s\n", ChannelText(o, s.forward.noise, s.forward.snr_db, s.forward.fading, false).c_str());
  std::printf("канал B→A: %s\n", ChannelText(o, s.back.noise, s.back.snr_db, s.back.fading, s.back.cut).c_str());
  std::printf("итог:      %s\n", OutcomeWords(r));
  std::printf("передач:   %d\n", r.transmissions);
  if (r.outcome == DeliveryState::Confirmed) {
    std::printf("подтверждение: через %.1f с после конца последней передачи A", r.air_end_to_confirmed_s);
    if (std::isfinite(r.far_snr_db)) std::printf("; B слышал её при SNR %s%+.0f дБ", r.far_snr_at_least ? "≥ " : "", r.far_snr_db);
    std::printf("\n");
  }
  std::printf("B:         принято %s", CountOf(r.b_passed, "раз", "раза", "раз").c_str());
  if (r.b_came_again > 0) std::printf(" (в архив один раз, повторно пришло: %d)", r.b_came_again);
  std::printf(", подтверждений отправлено: %d", r.b_confirmations);
  if (std::isfinite(r.b_answer_delay_s)) std::printf(", первое через %.1f с после конца кадра", r.b_answer_delay_s);
  std::printf("\n");
  // Success means A got its confirmation: if B received the text but A was left unconfirmed, the
  // result is still kExitNoMessage.
  return r.outcome == DeliveryState::Confirmed ? kExitOk : kExitNoMessage;
}

}  // namespace cli

// simulate: send, a radio channel, receive; what arrived and how many
// characters were lost on the way.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "tools/commands.h"
#include "tools/receive_chain.h"
#include "tools/simulate_air.h"
#include "tools/text_convert.h"
#include "tools/transmit.h"

namespace cli {
namespace {

constexpr double kLeadIn = 2.0;  // s of channel (noise) before the transmission

// The --also transmissions, their texts and places checked; false after a complaint.
bool OtherTransmissions(const CliOptions& o, std::vector<SentTransmission>& out) {
  for (const OtherTransmission& t : o.also) {
    SentTransmission s{std::string(), t.mode != 0 ? t.mode : o.modem.mode, t.centre_hz, t.level_db, t.start_s, 0.0};
    ModemSettings place = o.modem;
    place.mode = s.mode;
    place.centre_hz = s.centre_hz;
    std::string replaced;
    std::string bad = CheckModemSettings(place);
    if (bad.empty()) bad = Utf8ToSendableCp1251(t.text, s.text, &replaced);
    if (!bad.empty()) {
      Complain("--also «" + t.spec + "»", bad);
      return false;
    }
    if (!replaced.empty()) Complain("--also «" + t.spec + "»", "заменены знаки, которых нет в коде: " + replaced);
    out.push_back(std::move(s));
  }
  return true;
}

std::string ModeName(unsigned number) {
  const ModeInfo* m = FindMode(number);
  return m != nullptr ? m->Name() : std::to_string(number);
}

void PrintChannel(const CliOptions& o, const ChannelModel& channel) {
  if (o.snr_set)
    std::printf("канал:     SNR %+.1f дБ в 2500 Гц, сдвиг %+.1f Гц, такт %+.1f ppm, начальное число %llu\n", o.snr_db,
                o.offset_hz, o.ppm, static_cast<unsigned long long>(o.seed));
  else
    std::printf("канал:     без шума, сдвиг %+.1f Гц, такт %+.1f ppm\n", o.offset_hz, o.ppm);
  if (!o.fading.empty())
    std::printf("замирания: %s, два луча через %.1f мс, доплеровское расширение %.1f Гц\n", o.fading.c_str(),
                channel.FadingDelayMs, channel.FadingSpreadHz);
}

// One transmission, as simulate has always told it: the first frame received (or the
// first that passed) against the text sent.
int TellOne(const CliOptions& o, const SimulatedAir& air, const ChannelModel& channel,
            const std::vector<ReceivedMessage>& frames, int passed) {
  const std::string& text = air.sent[0].text;
  const ReceivedMessage* first = nullptr;
  for (const ReceivedMessage& m : frames)
    if (first == nullptr || (!first->frame.match && m.frame.match)) first = &m;
  const std::string received = first != nullptr ? first->frame.text : std::string();
  const size_t errors = EditDistance(text, received);
  std::printf("передано:  %s, %.1f с звука%s\n", CountOf(static_cast<long long>(text.size()), "знак", "знака", "знаков").c_str(),
              air.sent[0].seconds, o.repeat ? ", дважды" : "");
  PrintChannel(o, channel);
  if (first != nullptr) {
    const std::string entry = first->frame.entry.substr(0, first->frame.entry.find("\r\n"));
    std::printf("принято:   %s\n%s\n%s", Cp1251ToUtf8(entry).c_str(), Cp1251ToUtf8(received).c_str(),
                RecoveryNote(first->frame).c_str());
    if (frames.size() > 1) std::printf("(завершено кадров: %zu; сравнивается первый)\n", frames.size());
  } else {
    std::printf("принято:   сообщения нет\n");
  }
  std::printf("доля ошибочных знаков: %.4f (ошибок: %zu из %s)\n",
              static_cast<double>(errors) / static_cast<double>(text.size()), errors,
              CountOf(static_cast<long long>(text.size()), "знака", "знаков", "знаков").c_str());
  if (first != nullptr)
    std::printf("приёмник:  сдвиг %+.1f Гц, SNR %s%+.1f дБ в 2500 Гц\n", first->frame.frequency_offset_hz,
                first->frame.snr_at_least ? "\u2265 " : "", first->frame.snr_db);
  return passed > 0 ? kExitOk : kExitNoMessage;
}

// Several transmissions: each one sent, every frame received with its mode and centre
// and the transmission it is of, then each transmission's character errors (against
// the frame of it that passed, else the first of it).
int TellMany(const CliOptions& o, const SimulatedAir& air, const ChannelModel& channel,
             const std::vector<ReceivedMessage>& frames, int passed) {
  for (size_t i = 0; i < air.sent.size(); i++) {
    const SentTransmission& t = air.sent[i];
    std::printf("передано %zu: %s, %.1f с звука, %s, центр %.1f Гц", i + 1,
                CountOf(static_cast<long long>(t.text.size()), "знак", "знака", "знаков").c_str(), t.seconds,
                ModeName(t.mode).c_str(), t.centre_hz);
    if (i == 0)
      std::printf("%s\n", o.repeat ? ", дважды" : "");
    else
      std::printf(", %+.1f дБ к первой, начало через %.1f с\n", t.level_db, t.start_s);
  }
  PrintChannel(o, channel);
  std::vector<const FrameReport*> of(air.sent.size(), nullptr);
  std::printf("принято кадров: %zu\n", frames.size());
  for (const ReceivedMessage& m : frames) {
    const FrameReport& f = m.frame;
    const int k = TransmissionOf(f, air.sent, o.offset_hz);
    const std::string entry = f.entry.substr(0, f.entry.find("\r\n"));
    std::printf("принято:   %s\n%s\n%s", Cp1251ToUtf8(entry).c_str(), Cp1251ToUtf8(f.text).c_str(), RecoveryNote(f).c_str());
    std::printf("           %s, центр %.1f Гц", ModeName(f.mode).c_str(), f.heard_hz());
    // A frame cut short has no signal report.
    if (std::isfinite(f.snr_db)) std::printf(", SNR %s%+.1f дБ", f.snr_at_least ? "\u2265 " : "", f.snr_db);
    std::printf(": ");
    if (k < 0)
      std::printf("%s\n", f.match ? "ни одна из переданных (ложный приём)" : "не похоже ни на одну из переданных");
    else
      std::printf("передача %d\n", k + 1);
    if (k >= 0 && (of[static_cast<size_t>(k)] == nullptr || (!of[static_cast<size_t>(k)]->match && f.match)))
      of[static_cast<size_t>(k)] = &f;
  }
  for (size_t i = 0; i < air.sent.size(); i++) {
    const std::string& text = air.sent[i].text;
    const size_t errors = of[i] != nullptr ? EditDistance(text, of[i]->text) : text.size();
    std::printf("передача %zu: %s, доля ошибочных знаков %.4f (ошибок: %zu из %s)\n", i + 1,
                of[i] == nullptr ? "не принята" : of[i]->match ? "принята" : "принята с ошибкой",
                static_cast<double>(errors) / static_cast<double>(text.size()), errors,
                CountOf(static_cast<long long>(text.size()), "знака", "знаков", "знаков").c_str());
  }
  return passed > 0 ? kExitOk : kExitNoMessage;
}

}  // namespace

int RunSimulate(const CliOptions& o) {
  std::string text;
  if (!MessageText(o, text)) return kExitBadInput;
  if (o.exchange) return RunExchange(o, text);
  std::vector<SentTransmission> others;
  if (!OtherTransmissions(o, others)) return kExitBadInput;
  std::vector<ReceivedMessage> frames;
  MessageReceiver receiver(o.modem, nullptr, [&](const ReceivedMessage& m) { frames.push_back(m); });

  // The sound card of the receiving station hears the transmissions between
  // stretches of channel without signal; the one after the last lasts until the
  // receiver has decided its last block.
  const SimulatedAir air = MakeSimulatedAir(text, others, o, kLeadIn, receiver.DecisionDelaySeconds());

  ChannelModel channel;
  channel.SampleRate = kStationRate;
  channel.FrequencyShift = o.offset_hz;
  channel.ClockErrorPpm = o.ppm;
  channel.Seed = o.seed;
  if (!o.fading.empty()) channel.SetFading(*FindFadingProfile(o.fading));
  // Signal power: the first transmission's mean over its data blocks, marker tones excluded.
  if (o.snr_set) channel.SetSnr(o.snr_db, air.first_power);
  channel.Preset();
  std::vector<double> heard;
  heard.reserve(air.samples.size() + air.samples.size() / 100 + 1024);
  channel.Process(air.samples.data(), air.samples.size(), heard);

  receiver.Feed(heard.data(), heard.size());
  receiver.Finish();
  return others.empty() ? TellOne(o, air, channel, frames, receiver.passed())
                        : TellMany(o, air, channel, frames, receiver.passed());
}

}  // namespace cli

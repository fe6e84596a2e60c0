// simulate: send, a radio channel, receive; what arrived and how many
// characters were lost on the way.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "modem/mode_catalogue.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "tools/commands.h"
#include "tools/receive_chain.h"
#include "tools/text_convert.h"
#include "tools/transmit.h"

namespace cli {
namespace {

constexpr double kLeadIn = 2.0;  // s of channel (noise) before the transmission

}  // namespace

int RunSimulate(const CliOptions& o) {
  std::string text;
  if (!MessageText(o, text)) return kExitBadInput;
  bool have = false;
  ReceivedMessage first;
  // The first frame is shown, or the first that passed its check.
  MessageReceiver receiver(o.modem, nullptr, [&](const ReceivedMessage& m) {
    if (!have || (!first.frame.match && m.frame.match)) first = m, have = true;
  });

  // The sound card of the receiving station hears the transmission between
  // stretches of channel without signal; the one after it lasts until the
  // receiver has decided the last block.
  const Transmission tx = TransmitText(text, o.modem);
  std::vector<double> air(static_cast<size_t>(kLeadIn * kStationRate), 0.0);
  for (int16_t s : tx.samples) air.push_back(CaptureSample(s));
  const size_t data_begin = static_cast<size_t>(kLeadIn * kStationRate) + tx.data_begin;
  const size_t data_end = std::min(static_cast<size_t>(kLeadIn * kStationRate) + tx.data_end, air.size());
  air.resize(air.size() + static_cast<size_t>(receiver.DecisionDelaySeconds() * kStationRate), 0.0);
  if (o.repeat) {  // the same message again once the first has been received
    for (int16_t s : tx.samples) air.push_back(CaptureSample(s));
    air.resize(air.size() + static_cast<size_t>(receiver.DecisionDelaySeconds() * kStationRate), 0.0);
  }

  ChannelModel channel;
  channel.SampleRate = kStationRate;
  channel.FrequencyShift = o.offset_hz;
  channel.ClockErrorPpm = o.ppm;
  channel.Seed = o.seed;
  if (!o.fading.empty()) channel.SetFading(*FindFadingProfile(o.fading));
  // Signal power: the mean over the data blocks, marker tones excluded.
  const double power = data_end > data_begin ? ChannelModel::MeanPower(air.data() + data_begin, data_end - data_begin) : 0.0;
  if (o.snr_set) channel.SetSnr(o.snr_db, power);
  channel.Preset();
  std::vector<double> heard;
  heard.reserve(air.size() + air.size() / 100 + 1024);
  channel.Process(air.data(), air.size(), heard);

  receiver.Feed(heard.data(), heard.size());
  receiver.Finish();

  const std::string received = have ? first.frame.text : std::string();
  const size_t errors = EditDistance(text, received);
  std::printf("передано:  %s, %.1f с звука%s\n", CountOf(static_cast<long long>(text.size()), "знак", "знака", "знаков").c_str(),
              static_cast<double>(tx.samples.size()) / kStationRate, o.repeat ? ", дважды" : "");
  if (o.snr_set)
    std::printf("канал:     SNR %+.1f дБ в 2500 Гц, сдвиг %+.1f Гц, такт %+.1f ppm, начальное число %llu\n", o.snr_db,
                o.offset_hz, o.ppm, static_cast<unsigned long long>(o.seed));
  else
    std::printf("канал:     без шума, сдвиг %+.1f Гц, такт %+.1f ppm\n", o.offset_hz, o.ppm);
  if (!o.fading.empty())
    std::printf("замирания: %s, два луча через %.1f мс, доплеровское расширение %.1f Гц\n", o.fading.c_str(),
                channel.FadingDelayMs, channel.FadingSpreadHz);
  if (have) {
    const std::string entry = first.frame.entry.substr(0, first.frame.entry.find("\r\n"));
    std::printf("принято:   %s\n%s\n%s", Cp1251ToUtf8(entry).c_str(), Cp1251ToUtf8(received).c_str(),
                RecoveryNote(first.frame).c_str());
    if (receiver.completed() > 1)
      std::printf("(завершено кадров: %d; сравнивается первый)\n", receiver.completed());
  } else {
    std::printf("принято:   сообщения нет\n");
  }
  std::printf("доля ошибочных знаков: %.4f (ошибок: %zu из %s)\n",
              static_cast<double>(errors) / static_cast<double>(text.size()), errors,
              CountOf(static_cast<long long>(text.size()), "знака", "знаков", "знаков").c_str());
  if (have)
    std::printf("приёмник:  сдвиг %+.1f Гц, SNR %s%+.1f дБ в 2500 Гц\n", first.frame.frequency_offset_hz,
                first.frame.snr_at_least ? "\u2265 " : "", first.frame.snr_db);
  return receiver.passed() > 0 ? kExitOk : kExitNoMessage;
}

}  // namespace cli

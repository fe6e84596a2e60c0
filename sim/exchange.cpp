/*
 * Runs two station cores against each other in simulated time. Each round of RunExchange takes one
 * block from each End, mixes third-station audio into it, passes it through the forward or back
 * ChannelModel and hands the result to the opposite core. Then it moves now_s on by a block and
 * runs the ticks that have fallen due, reading both event queues to fill the result. The single
 * now_s drives both cores' clocks and the result's times, so nothing here waits on real time. The
 * helpers build the channels and the third station's audio before the loop starts.
 */
#include "sim/exchange.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "core/station_core.h"
#include "frame/frame_format.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "sim/channel_model.h"
#include "sim/olivia_audio.h"
#include "station/audio_format.h"

namespace {

constexpr double kTickS = 0.1;  // the link thread's tick
constexpr double kBlockS = static_cast<double>(kSamplesPerBlock) / kStationRate;
constexpr std::int64_t kEpochMs = 1767225600000;  // 2026-01-01 00:00 UTC: where the audio's clock starts

// One end: its core, its events, and the clock the core's waits run on.
struct End {
  // Both lambdas hold a reference to the caller's now_s, so that variable must outlive the End.
  // RunExchange declares it before the two stations for this reason.
  End(const ExchangeSetup& s, const ExchangeStation& station, const double& now_s) {
    const auto seconds = [&now_s] { return now_s; };
    const auto clock = [&now_s] {
      // A fixed day, moving with the audio.
      const auto ms = static_cast<std::int64_t>(now_s * 1000.0);
      StationTime t;
      t.utc_ms = kEpochMs + ms;
      // The time of day is cut out of the elapsed milliseconds: 3725250 ms gives 01:02:05.250. The
      // date stays fixed, so after 24 hours of audio the hour wraps while utc_ms goes on rising.
      t.local = ArchiveTime{2026, 1, 1, static_cast<int>(ms / 3600000 % 24), static_cast<int>(ms / 60000 % 60),
                            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
      return t;
    };
    core = std::make_unique<StationCore>(CoreSetup{s.mode, s.centre_hz, station.receivers}, clock, seconds);
    core->SetDelivery(station.delivery);
    events = core->events().Listen("exchange", 1 << 16);
  }
  // The next block the transmitter plays, or silence.
  void Play(std::vector<double>& out) {
    // The block is filled with silence first, so an idle transmitter still yields a full block and
    // both directions advance by the same number of samples.
    out.assign(kSamplesPerBlock, 0.0);
    core->GenerateTransmitAudio();
    AudioBlock block;
    playing = core->transmit_path().audio.Pop(block);
    // The samples take the same playback and capture conversions as in MakeStationAudio, which
    // keeps them on the scale of the measured reference power.
    if (playing)
      for (int i = 0; i < kSamplesPerBlock; ++i) out[static_cast<std::size_t>(i)] = CaptureSample(PlaybackSample(block[static_cast<std::size_t>(i)]));
  }

  std::unique_ptr<StationCore> core;
  std::shared_ptr<ListenerQueue> events;
  // Whether the last Play found a block. RunExchange compares it with the round before to find
  // where a transmission starts and ends.
  bool playing = false;
};

// Every parameter is set before Preset, which derives the filters, the delay line and the Doppler
// tones from them. A profile name that is not found leaves the fading off.
ChannelModel MakeChannel(const ExchangeLink& link, double power, std::uint64_t seed) {
  ChannelModel c;
  c.SampleRate = kStationRate;
  c.FrequencyShift = link.offset_hz;
  c.ClockErrorPpm = link.ppm;
  c.Seed = seed;
  if (!link.fading.empty())
    if (const auto profile = FindFadingProfile(link.fading)) c.SetFading(*profile);
  // SetSnr reads SampleRate, so it has to follow that assignment. At 8000 Hz and 0 dB the noise
  // variance is 8000 / 2500 / 2 = 1.6 times the signal power.
  if (link.noise) c.SetSnr(link.snr_db, power);
  c.Preset();
  return c;
}

// What the third station sends: a confirmation frame of another message.
std::vector<double> IntruderAudio(const ExchangeSetup& s, const IntruderConfirmation& i) {
  frame::Confirmation c;
  c.crc = i.crc;
  c.number = i.number;
  c.snr_db = i.snr_db;
  c.snr_known = true;
  std::vector<int32_t> codes(frame::kConfirmationMarker.begin(), frame::kConfirmationMarker.end());
  for (const std::uint8_t code : frame::ConfirmationCodes(c)) codes.push_back(code);
  // No silence is added on either side, so the wait in after_s runs to the signal itself and not
  // to padding.
  return MakeStationAudio(codes, s.mode, s.centre_hz, 0, 0, true).Samples;
}

// A third station's message as the station sends it.
std::vector<double> MessageAudio(const ExchangeSetup& s, const std::string& text) {
  std::vector<int32_t> codes(frame::kStartMarker.begin(), frame::kStartMarker.end());
  // The shift state carries over from one character to the next, so it starts at 0 once per
  // message and not once per character.
  int shift = 0;
  for (const unsigned char c : text) {
    int pair[2] = {c, 0};
    const int n = EncodeCharacter(pair, &shift);
    codes.insert(codes.end(), pair, pair + n);
  }
  codes.push_back(frame::kEndMarker);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X",
                static_cast<unsigned>(Crc16X25(reinterpret_cast<const unsigned char*>(text.data()), text.size())));
  // The check value is taken over the text's bytes, not over the encoded codes, and follows the
  // end marker as four hex digits: 0xAF is sent as "00AF".
  for (int i = 0; i < 4; ++i) codes.push_back(static_cast<unsigned char>(digits[i]));
  return MakeStationAudio(codes, s.mode, s.centre_hz).Samples;
}

}  // namespace

// The power is measured on audio made from a fixed probe text, so the noise level does not depend
// on the message being exchanged.
double StationSignalPower(unsigned mode, double centre_hz) {
  const std::string probe = "The quick brown fox jumps over the lazy dog 0123456789";
  std::vector<int32_t> codes = {22, 15, 15, 15, 15};
  codes.insert(codes.end(), probe.begin(), probe.end());
  return MakeStationAudio(codes, mode, centre_hz).DataPower;
}

ExchangeResult RunExchange(const ExchangeSetup& s) {
  ExchangeResult result;
  double now_s = 0.0;
  End a(s, s.a, now_s), b(s, s.b, now_s);
  if (s.a_number >= 0) a.core->SetNextNumber(static_cast<std::uint16_t>(s.a_number));
  const double power = StationSignalPower(s.mode, s.centre_hz);
  // Each direction gets its own seed, and neighbouring setups do not share one: seed 1 gives 3 and
  // 4, seed 2 gives 5 and 6.
  ChannelModel forward = MakeChannel(s.forward, power, s.seed * 2 + 1);
  ChannelModel back = MakeChannel(s.back, power, s.seed * 2 + 2);

  std::vector<std::vector<double>> intruder_audio;
  for (const IntruderConfirmation& i : s.intruders) intruder_audio.push_back(IntruderAudio(s, i));
  std::vector<std::size_t> intruder_pos(s.intruders.size(), 0);
  std::vector<std::vector<double>> message_audio;
  for (const IntruderMessage& m : s.messages) message_audio.push_back(MessageAudio(s, m.text));
  std::vector<std::size_t> message_pos(s.messages.size(), 0);
  // NaN marks a moment that has not happened yet. The loop tests for it so that the first
  // occurrence is the one kept.
  result.message_ends_s.assign(s.messages.size(), std::numeric_limits<double>::quiet_NaN());
  bool b_was_playing = false;
  if (s.started) s.started(*a.core, *b.core);

  std::vector<double> out_a, out_b, heard;
  double next_tick = 0.0;
  bool pressed = false;
  bool settled = false;
  double settled_s = 0.0;
  double a_first_end_s = -1.0;   // the end of A's first transmission on the air
  double a_air_end_s = -1.0;     // the end of its latest one
  double b_first_pass_s = -1.0;  // B passed the message (its tick)
  bool a_was_playing = false;
  StationEvent e;

  while (now_s < s.limit_s) {
    // Both blocks are taken before either core receives anything, so what a station hears in this
    // round can affect its transmission in a later round at the earliest.
    a.Play(out_a);
    b.Play(out_b);
    // The block about to start is the first silent one, so now_s is exactly the end of the last
    // block played.
    if (a_was_playing && !a.playing) {
      a_air_end_s = now_s;
      if (a_first_end_s < 0) a_first_end_s = now_s;
    }
    a_was_playing = a.playing;
    if (a.playing && std::isnan(result.a_first_air_s)) result.a_first_air_s = now_s;
    // b_confirmations is raised in the tick loop below when the core reports the start, so the
    // first block of that transmission is seen here in a later round.
    if (b.playing && !b_was_playing && result.b_confirmations > 0 && std::isnan(result.b_first_answer_air_s))
      result.b_first_answer_air_s = now_s;
    b_was_playing = b.playing;
    // The third station's messages.
    for (std::size_t k = 0; k < s.messages.size(); ++k) {
      if (now_s < s.messages[k].at_s) continue;
      const std::vector<double>& audio = message_audio[k];
      // Audio meant for B is added to A's output, because that is what the forward channel
      // carries. It meets the same noise, fading and offset as A's own signal.
      std::vector<double>& out = s.messages[k].to_b ? out_a : out_b;
      for (int i = 0; i < kSamplesPerBlock && message_pos[k] < audio.size(); ++i)
        out[static_cast<std::size_t>(i)] += audio[message_pos[k]++];
      // The end is stamped at the end of the block holding the last sample, so it may be late by
      // up to one block.
      if (message_pos[k] == audio.size() && std::isnan(result.message_ends_s[k])) result.message_ends_s[k] = now_s + kBlockS;
    }
    // The third station's confirmations join B's on the back channel.
    for (std::size_t k = 0; k < s.intruders.size(); ++k) {
      if (a_first_end_s < 0 || now_s < a_first_end_s + s.intruders[k].after_s) continue;
      const std::vector<double>& audio = intruder_audio[k];
      for (int i = 0; i < kSamplesPerBlock && intruder_pos[k] < audio.size(); ++i)
        out_b[static_cast<std::size_t>(i)] += audio[intruder_pos[k]++];
    }
    // The cut comes after the mixing, so it silences the third station too. The channel still runs
    // on the zeros and adds its noise.
    if (s.back.cut) std::fill(out_b.begin(), out_b.end(), 0.0);
    if (s.forward.cut) std::fill(out_a.begin(), out_a.end(), 0.0);
    // Process appends, so the buffer is emptied before each direction. With a clock error the
    // count heard can differ from the count sent, hence heard.size() below.
    heard.clear();
    forward.Process(out_a.data(), out_a.size(), heard);
    b.core->Receive(heard.data(), static_cast<int>(heard.size()));
    heard.clear();
    back.Process(out_b.data(), out_b.size(), heard);
    a.core->Receive(heard.data(), static_cast<int>(heard.size()));
    now_s += kBlockS;

    // A block may cover several ticks or none. Ticks that fall due in the same round all see the
    // same now_s.
    while (now_s >= next_tick) {
      next_tick += kTickS;
      if (!pressed && now_s >= s.lead_in_s) {
        if (s.press_a) a.core->send_queue().Put(s.text, true);
        pressed = true;
      }
      a.core->Tick();
      b.core->Tick();
      while (a.events->Pop(e)) {
        if (e.kind == StationEventKind::Confirmation) ++result.a_confirmations_heard;
        if (e.kind != StationEventKind::Delivery) continue;
        result.transmissions = e.delivery.transmissions;
        if (e.delivery.state == DeliveryState::Confirmed || e.delivery.state == DeliveryState::Unconfirmed) {
          result.outcome = e.delivery.state;
          result.end = e.delivery.end;
          if (e.delivery.state == DeliveryState::Confirmed) {
            result.far_snr_db = e.delivery.far_snr_db;
            result.far_snr_at_least = e.delivery.far_snr_at_least;
            if (a_air_end_s >= 0) result.air_end_to_confirmed_s = now_s - a_air_end_s;
          }
          // The first settling starts the settle_s wait; a later delivery event may update the
          // outcome but does not restart it.
          if (!settled) settled_s = now_s;
          settled = true;
        }
      }
      while (b.events->Pop(e)) {
        if (e.kind == StationEventKind::Frame && e.frame.match && e.frame.text == s.text) {
          ++result.b_passed;
          if (e.frame.came_again) ++result.b_came_again;
          // Taking kEpochMs off the stamp turns it back into seconds of audio: kEpochMs + 12500
          // gives 12.5.
          if (b_first_pass_s < 0) {
            // Its end: where the frame machine stamped it (the clock runs on the audio).
            b_first_pass_s = static_cast<double>(e.frame.time_utc_ms - kEpochMs) / 1000.0;
            result.b_snr_db = e.frame.snr_db;
          }
        }
        if (e.kind == StationEventKind::TransmitStarted && e.transmit.kind == OutgoingKind::Confirmation) {
          // This must come before the count is raised, since a count of zero is what marks the
          // first confirmation.
          if (result.b_confirmations == 0 && b_first_pass_s >= 0) result.b_answer_delay_s = now_s - b_first_pass_s;
          ++result.b_confirmations;
        }
      }
    }
    // The core's flag alone is not enough: the block taken in this round must also have been
    // silent.
    const bool b_idle = b.core->flags().transmitting.load() == 0 && !b.playing;
    if (settled && b_idle && now_s - settled_s >= s.settle_s) break;
  }
  result.seconds = now_s;
  // Called while both cores still exist; they are destroyed when this function returns.
  if (s.ending) s.ending();
  return result;
}

#include "core/station_core.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <thread>
#include <utility>

#include "modem/mode_catalogue.h"
#include "station/audio_format.h"
#include "station/received_code.h"

namespace {

// What a failing frame waits beyond the slowest receiver's latency and a block before it
// goes out alone.
constexpr double kHoldMarginS = 1.0;
// Ticks without new audio after which the frames held are delivered (the capture
// stopped: no other receiver's version will come).
constexpr int kTicksWithoutAudio = 10;

std::uint8_t HeardBy(ReceiverKind kind) { return kind == ReceiverKind::Deep ? kHeardByDeep : kHeardByClassic; }

// Transmissions a band receiver follows at once in its mode.
constexpr unsigned kBandTransmissions = 3;
// Kept clear of 0 Hz and of the top of the spectrum by a band receiver's search, Hz.
constexpr double kSpectrumEdgeHz = 60.0;

// How far apart two receivers may hear one signal of a mode: a quarter of its band,
// at least one and a half tone spacings.
double NearHz(const ModeInfo& m) {
  return std::max(m.bandwidth_hz / 4.0, 1.5 * m.bandwidth_hz / static_cast<double>(m.tones));
}

}  // namespace

// One receiver: its modem (receive side only), its receive path and its frame machine.
struct StationCore::Channel {
  ReceiverKind kind = ReceiverKind::Deep;
  // A band receiver: a deep receiver of this catalogue mode searching the whole band
  // (else a receiver at the station's centre and mode).
  const ModeInfo* band_mode = nullptr;
  std::uint64_t bit = 0;  // the channel, for the merger
  std::unique_ptr<Modem> modem;  // receive side; null while this receiver does not run
  ReceivePath path;
  std::unique_ptr<ChannelSink> sink;
  std::unique_ptr<FrameMachine> machine;
  // What it is tuned to, published by the receive side for the link side.
  std::atomic<bool> runs{false};
  std::atomic<unsigned> mode{0};
  std::atomic<double> centre_hz{0};
  std::atomic<double> delay_s{0};    // its latency (Modem::ReceiverLatencySeconds)
  std::atomic<double> longest_s{0};  // its longest delay (Modem::ReceiverDelaySeconds)
  std::atomic<double> block_s{0};
  // Link side: the context of its open frame, taken when it opened.
  unsigned open_mode = 0;
  double open_centre_hz = 0;
  double open_start_s = 0;
  std::uint64_t open_signal = 0;
  double open_heard_hz = 0;  // where the open frame was heard
  bool open_at_centre = true;
  bool tells = false;        // its open frame's events are published (the first receiver of that signal)
  double last_start_s = -1;  // where its last frame began
  // Its open frame is one another receiver has already ended (it only follows on): the
  // station is not receiving because of it.
  bool shadowed = false;
};

// A frame machine's findings, on the link side, with the channel they come from.
class StationCore::ChannelSink final : public FrameSink {
 public:
  ChannelSink(StationCore& core, int index) : core_(core), index_(index) {}

  void FrameStarted(bool from_repeat) override {
    Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    c.open_mode = c.mode.load();
    c.open_centre_hz = c.centre_hz.load();
    const ReceiverState r = c.path.reading.Load();
    c.open_heard_hz = c.open_centre_hz + (r.known() ? r.frequency_offset_hz : 0.0);
    c.open_at_centre = c.band_mode == nullptr || core_.AtCentre(c.open_mode, c.open_heard_hz);
    // A frame decided from a transmission and its repeat comes out once the transmission
    // has ended: it stands for the frame that transmission began with.
    const double now_s = core_.AudioSeconds() - c.delay_s.load();
    c.open_start_s = from_repeat && c.last_start_s >= 0 ? c.last_start_s : now_s;
    c.shadowed = false;
    c.tells = false;
    // The frame another receiver of this transmission has open, or has just ended: the
    // same signal, whose text is already told.
    if (const int other = core_.SameSignalOpen(c); other >= 0) {
      c.open_signal = core_.channels_[static_cast<std::size_t>(other)]->open_signal;
      return;
    }
    for (const Ended& e : core_.ended_)
      if (e.by >= 0 && e.by != index_ && e.signal != 0 && Near(c, e.centre_receiver, e.at_centre, e.mode, e.heard_hz) &&
          std::abs(e.start_s - c.open_start_s) <= core_.merger_.StartSlack(c.block_s.load())) {
        c.open_signal = e.signal;
        c.shadowed = true;
        return;
      }
    c.open_signal = ++core_.signals_;
    // A band receiver opening over a signal of another mode told already most likely
    // reads that signal in a wrong mode: its frame's record still goes to the merger
    // (which drops it when the other passes), but its text is not told.
    if (c.band_mode != nullptr && core_.OtherModeOpen(c)) return;
    c.tells = true;
    if (c.band_mode == nullptr) core_.lead_ = index_;
    // The rig's dial read afresh for the frame's record.
    core_.dial_.AskForReading();
    StationEvent e;
    e.kind = StationEventKind::FrameStarted;
    e.from_repeat = from_repeat;
    Describe(c, e.frame);
    core_.events_.Publish(e);
  }
  void FrameText(std::string_view text) override {
    const Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    if (!c.tells) return;
    StationEvent e;
    e.kind = StationEventKind::FrameText;
    e.text.assign(text);
    Describe(c, e.frame);
    core_.events_.Publish(e);
  }
  void FrameEnded(FrameReport& report) override {
    Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    Describe(c, report);
    report.dial = core_.dial_.Latest();
    if (!report.cut() && report.receiver.known()) {
      report.frequency_offset_hz = report.receiver.frequency_offset_hz;
      report.snr_db = report.receiver.snr_db;
      report.snr_at_least = report.receiver.snr_at_least;
      // A receiver that spared its own report: the other one's of the same signal.
      if (std::isnan(report.snr_db)) TakeOtherReport(c, report);
    }
    const double heard_hz = report.cut() || !report.receiver.known()
                                ? c.open_heard_hz
                                : c.open_centre_hz + report.receiver.frequency_offset_hz;
    // A band receiver's record is centred where the signal was heard, to the hertz.
    if (c.band_mode != nullptr) {
      report.centre_hz = std::round(heard_hz);
      report.frequency_offset_hz = report.cut() ? std::numeric_limits<double>::quiet_NaN() : heard_hz - report.centre_hz;
    }
    if (core_.lead_ == index_) core_.lead_ = -1;
    core_.ended_[core_.ended_next_] =
        Ended{index_, c.open_signal, c.open_start_s, c.open_mode, heard_hz, c.band_mode == nullptr, c.open_at_centre};
    core_.ended_next_ = (core_.ended_next_ + 1) % core_.ended_.size();
    const double end_s = core_.AudioSeconds() - c.delay_s.load();
    c.last_start_s = c.open_start_s;
    const ModeInfo* mode = FindMode(c.open_mode);
    FramePlace place;
    place.channel = c.bit;
    place.centre_receiver = c.band_mode == nullptr;
    place.at_centre = c.open_at_centre;
    place.heard_hz = heard_hz;
    place.near_hz = mode != nullptr ? NearHz(*mode) : 250.0;
    place.bandwidth_hz = mode != nullptr ? mode->bandwidth_hz : 1000.0;
    place.block_s = c.block_s.load();
    core_.merger_.Add(report, c.open_start_s, end_s, core_.AudioSeconds(), place);
    // Another receiver still in the same frame only follows on.
    for (auto& other : core_.channels_)
      if (other.get() != &c && other->machine->open() && other->open_signal == c.open_signal) other->shadowed = true;
    for (auto& other : core_.channels_)
      if (other.get() != &c && other->machine->open() && !other->shadowed && other->band_mode == nullptr &&
          c.band_mode == nullptr && std::abs(other->open_start_s - c.open_start_s) <= core_.merger_.StartSlack())
        other->shadowed = true;
    c.tells = false;
  }

  // Whether a frame of channel `c` and one heard in `mode` at `heard_hz` (by a centre
  // receiver when `centre_receiver`; at the station's centre and mode when `at_centre`)
  // are at the same place: two centre receivers always are, and a frame at the centre
  // is at theirs.
  static bool Near(const Channel& c, bool centre_receiver, bool at_centre, unsigned mode, double heard_hz) {
    const bool mine = c.band_mode == nullptr;
    if ((mine && at_centre) || (centre_receiver && c.open_at_centre)) return true;
    if (c.open_mode != mode) return false;
    const ModeInfo* m = FindMode(mode);
    return std::abs(c.open_heard_hz - heard_hz) <= (m != nullptr ? NearHz(*m) : 250.0);
  }

 private:
  // What is known of the channel's open frame, for its events and its record.
  static void Describe(const Channel& c, FrameReport& frame) {
    frame.signal = c.open_signal;
    frame.mode = c.open_mode;
    frame.centre_hz = c.band_mode != nullptr ? std::round(c.open_heard_hz) : c.open_centre_hz;
    frame.receivers = HeardBy(c.kind);
    frame.at_centre = c.open_at_centre;
  }

  // The latest report of another centre receiver that measured its signal, when it has one.
  void TakeOtherReport(const Channel& c, FrameReport& report) const {
    for (const auto& other : core_.channels_) {
      if (other.get() == &c || !other->runs.load() || other->band_mode != nullptr) continue;
      const ReceiverState r = other->path.reading.Load();
      if (!r.known() || std::isnan(r.snr_db)) continue;
      report.frequency_offset_hz = r.frequency_offset_hz;
      report.snr_db = r.snr_db;
      report.snr_at_least = r.snr_at_least;
      return;
    }
  }

  StationCore& core_;
  const int index_;
};

int StationCore::SameSignalOpen(const Channel& c) const {
  // Today's rule between the centre receivers: the one that tells its open frame.
  if (c.band_mode == nullptr && lead_ >= 0) return lead_;
  for (std::size_t i = 0; i < channels_.size(); ++i) {
    const Channel& o = *channels_[i];
    if (&o == &c || !o.tells || !o.machine->open()) continue;
    if (ChannelSink::Near(c, o.band_mode == nullptr, o.open_at_centre, o.open_mode, o.open_heard_hz))
      return static_cast<int>(i);
  }
  return -1;
}

bool StationCore::OtherModeOpen(const Channel& c) const {
  const ModeInfo* mine = FindMode(c.open_mode);
  if (mine == nullptr) return false;
  for (const auto& o : channels_) {
    if (o.get() == &c || !o->tells || !o->machine->open() || o->open_mode == c.open_mode) continue;
    const ModeInfo* theirs = FindMode(o->open_mode);
    if (theirs != nullptr && std::abs(o->open_heard_hz - c.open_heard_hz) < (mine->bandwidth_hz + theirs->bandwidth_hz) / 2.0)
      return true;
  }
  return false;
}

bool StationCore::AtCentre(unsigned mode, double heard_hz) const {
  return mode == applied_mode_.load() && std::abs(heard_hz - applied_centre_.load()) <= centre_search_hz_.load();
}

StationCore::StationCore(const CoreSetup& setup, StationClock clock)
    : clock_(std::move(clock)),
      applied_(setup),
      tx_(std::make_unique<TransmitPath>()),
      tx_side_rx_(std::make_unique<ReceivePath>()) {
  const std::span<const ModeInfo> catalogue = ModeCatalogue();
  const std::size_t count = kReceiverKinds.size() + catalogue.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto c = std::make_unique<Channel>();
    c->kind = i < kReceiverKinds.size() ? kReceiverKinds[i] : ReceiverKind::Deep;
    if (i >= kReceiverKinds.size()) c->band_mode = &catalogue[i - kReceiverKinds.size()];
    c->bit = std::uint64_t{1} << i;
    c->sink = std::make_unique<ChannelSink>(*this, static_cast<int>(i));
    c->machine = std::make_unique<FrameMachine>(c->path, *c->sink, clock_);
    channels_.push_back(std::move(c));
  }
  BuildTransmitter();
  for (auto& c : channels_) BuildReceiver(*c);
  SendSink& told = *this;
  sender_ = std::make_unique<FrameSender>(*tx_, send_queue_, flags_.transmitting, told, [this] { StartTransmitter(); });
  merger_.SetHold(HoldSeconds(), BlockSeconds());
}

StationCore::~StationCore() = default;

bool StationCore::Runs(ReceiverChoice choice, ReceiverKind kind) {
  switch (choice) {
    case ReceiverChoice::Both:
      return true;
    case ReceiverChoice::Deep:
      return kind == ReceiverKind::Deep;
    case ReceiverChoice::Classic:
      return kind == ReceiverKind::Classic;
  }
  return false;
}

bool StationCore::RunsBand(const Channel& c) const {
  const HearingSetup& h = applied_.hearing;
  if (h.only_my_centre || applied_.receivers == ReceiverChoice::Classic) return false;
  if (std::find(h.modes.begin(), h.modes.end(), c.band_mode->number) == h.modes.end()) return false;
  return h.high_hz - h.low_hz >= c.band_mode->bandwidth_hz;
}

void StationCore::BuildTransmitter() {
  // The new modem is published before the old one goes (ApplySetup says when that is safe).
  std::unique_ptr<Modem> next =
      MakeModem(ModemSetup{applied_.mode, applied_.centre_hz, ReceiverKind::Classic}, *tx_, *tx_side_rx_, parameters_);
  active_tx_modem_.store(next.get());
  tx_modem_.swap(next);
  applied_mode_.store(tx_modem_->setup().mode);
  applied_centre_.store(applied_.centre_hz);
  PublishApplied();
}

void StationCore::PublishApplied() {
  applied_receivers_.store(static_cast<int>(applied_.receivers));
  const HearingSetup& h = applied_.hearing;
  applied_only_centre_.store(h.only_my_centre);
  applied_low_hz_.store(h.low_hz);
  applied_high_hz_.store(h.high_hz);
  std::uint32_t modes = 0;
  const std::span<const ModeInfo> catalogue = ModeCatalogue();
  for (std::size_t i = 0; i < catalogue.size() && i < 32; ++i)
    if (std::find(h.modes.begin(), h.modes.end(), catalogue[i].number) != h.modes.end()) modes |= 1u << i;
  applied_modes_.store(modes);
  // What the centre receivers search each side of the centre: the modem's margin in bins.
  if (const ModeInfo* m = FindMode(applied_mode_.load()))
    centre_search_hz_.store(parameters_.search_margin.load() * m->bandwidth_hz / (2.0 * m->tones));
}

void StationCore::BuildReceiver(Channel& c) {
  if (c.band_mode != nullptr) {
    BuildBandReceiver(c);
    return;
  }
  c.modem.reset();
  c.runs.store(false);
  if (!Runs(applied_.receivers, c.kind)) return;
  c.modem = MakeModem(ModemSetup{applied_.mode, applied_.centre_hz, c.kind}, *tx_, c.path, parameters_);
  c.path.reading.Clear();
  c.mode.store(c.modem->setup().mode);
  c.centre_hz.store(applied_.centre_hz);
  c.delay_s.store(c.modem->ReceiverLatencySeconds());
  c.longest_s.store(c.modem->ReceiverDelaySeconds());
  c.block_s.store(c.modem->BlockSeconds());
  c.runs.store(true);
}

void StationCore::BuildBandReceiver(Channel& c) {
  // A band receiver may be rebuilt while its frame machine has a frame open: what the
  // old one gave is not continued by the new one.
  if (c.modem) c.path.codes.Push(kReceivedStreamBreak);
  c.modem.reset();
  c.runs.store(false);
  if (!RunsBand(c)) return;
  // Centred in the band, its search reaching every centre a signal of the mode may
  // have between the band's edges (and no closer to 0 Hz or the top than the edge).
  const HearingSetup& h = applied_.hearing;
  const double half = c.band_mode->bandwidth_hz / 2.0;
  const double low = std::max(h.low_hz, kSpectrumEdgeHz) + half;
  const double high = std::min(h.high_hz, kStationRate / 2.0 - kSpectrumEdgeHz) - half;
  if (high < low) return;
  ModemSetup setup{c.band_mode->number, (low + high) / 2, ReceiverKind::Deep};
  setup.search_hz = std::max((high - low) / 2, c.band_mode->bandwidth_hz / (2.0 * c.band_mode->tones));
  setup.transmissions = kBandTransmissions;
  c.modem = MakeModem(setup, *tx_, c.path, parameters_);
  c.path.reading.Clear();
  c.mode.store(c.modem->setup().mode);
  c.centre_hz.store(setup.centre_hz);
  c.delay_s.store(c.modem->ReceiverLatencySeconds());
  c.longest_s.store(c.modem->ReceiverDelaySeconds());
  c.block_s.store(c.modem->BlockSeconds());
  c.runs.store(true);
}

double StationCore::HoldSeconds() const {
  double slowest = 0.0, fastest = 1e9;
  int running = 0;
  for (const auto& c : channels_) {
    if (!c->runs.load()) continue;
    ++running;
    slowest = std::max(slowest, c->delay_s.load());
    fastest = std::min(fastest, c->delay_s.load());
  }
  // A band frame's own longer block is added by the merger (FramePlace::block_s).
  return running > 1 ? slowest - fastest + BlockSeconds() + kHoldMarginS : 0.0;
}

double StationCore::BlockSeconds() const {
  // The centre receivers' (a band frame's own block widens the merger's times for it).
  double centre = 0.0, band = 0.0;
  for (const auto& c : channels_) {
    if (!c->runs.load()) continue;
    double& block = c->band_mode == nullptr ? centre : band;
    block = std::max(block, c->block_s.load());
  }
  return centre > 0.0 ? centre : band;
}

// ---------------------------------------------------------------- receive side

void StationCore::Receive(const double* samples, int count) {
  // While the deep receiver follows a transmission it measures it: the classic one
  // spares its own signal report then (as costly as its decisions), and a frame only
  // it completed takes the deep receiver's report of that signal (ChannelSink).
  // The classic receiver decides a block its latency after it was on the air: it spares
  // its report while the deep receiver followed a transmission within that time.
  const std::int64_t heard = samples_heard_.load(std::memory_order_relaxed);
  const Channel* deep = nullptr;
  for (const auto& c : channels_)
    if (c->modem && c->kind == ReceiverKind::Deep && c->band_mode == nullptr) deep = c.get();
  if (deep != nullptr && deep->path.reading.Load().signal) deep_followed_at_ = heard;
  for (auto& c : channels_) {
    if (!c->modem) continue;
    if (c->kind == ReceiverKind::Classic) {
      const double since_s = static_cast<double>(heard - deep_followed_at_) / kStationRate;
      c->modem->MeasureSignal(deep == nullptr || since_s > c->delay_s.load() + c->block_s.load());
    }
    c->modem->Receive(samples, count);
  }
  samples_heard_.fetch_add(count, std::memory_order_release);
}

void StationCore::EndCaptureStream() {
  for (auto& c : channels_) {
    if (!c->modem) continue;
    // A band receiver hearing no transmission has nothing to deliver: made afresh
    // rather than flushed (its flush runs seconds of silence through the whole band's
    // search, which would hold up the new stream).
    if (c->band_mode != nullptr && !c->path.reading.Load().signal) {
      BuildBandReceiver(*c);
      continue;
    }
    c->modem->EndReceiverStream();
    c->path.codes.Push(kReceivedStreamBreak);
    c->path.reading.Clear();
  }
}

bool StationCore::ApplySetup(const CoreSetup& setup) {
  if (setup == applied_) return true;
  swapping_.store(1);
  // transmitting stays up from before Start until the hold-off after running fell; the
  // playback thread's last modem access comes before its release store of running = 0.
  // Of the link thread's raise of transmitting and this side's raise of swapping_, at
  // least one sees the other (both sequentially consistent): the link thread either
  // waits in StartTransmitter or this side defers. A frame still arriving keeps the
  // receivers it started on.
  const bool idle = flags_.transmitting.load() == 0 && tx_->running.load() == 0 && flags_.receiving.load() == 0;
  if (idle) {
    const bool retuned = setup.mode != applied_.mode || setup.centre_hz != applied_.centre_hz;
    const CoreSetup before = applied_;
    applied_ = setup;
    if (retuned) BuildTransmitter();
    // The band receivers hear the same whatever the station's centre and mode.
    const bool band_changed = before.hearing != applied_.hearing || before.receivers != applied_.receivers;
    for (auto& c : channels_) {
      if (c->band_mode != nullptr) {
        if (band_changed) BuildReceiver(*c);
      } else if (retuned || Runs(before.receivers, c->kind) != Runs(applied_.receivers, c->kind)) {
        BuildReceiver(*c);
      }
    }
    PublishApplied();
  }
  swapping_.store(0);
  return idle;
}

// ---------------------------------------------------------------- transmit side

void StationCore::StartTransmitter() {
  while (swapping_.load() != 0) std::this_thread::yield();
  if (Modem* m = active_tx_modem_.load()) m->Start(tx_level_db_.load());
}

void StationCore::GenerateTransmitAudio() {
  if (Modem* m = active_tx_modem_.load(std::memory_order_acquire)) ::GenerateTransmitAudio(*tx_, *m);
}

void StationCore::AbandonTransmission() {
  if (Modem* m = active_tx_modem_.load(std::memory_order_acquire)) m->AbandonTransmission();
}

void StationCore::TransmitCodes(const std::vector<std::int32_t>& codes) {
  for (const std::int32_t c : codes) tx_->codes.Push(c);
  tx_->codes.Push(kEndOfTransmission);
  StartTransmitter();
  tx_->running.store(1, std::memory_order_release);
}

std::size_t StationCore::MarkerSamples() const { return tx_modem_->MarkerSamples(); }
int StationCore::StagedSamples() const { return tx_modem_->staged_samples(); }

void StationCore::TransmitStarted(const OutgoingMessage& message, int characters) {
  StationEvent e;
  e.kind = StationEventKind::TransmitStarted;
  e.message = message.id;
  e.text = message.text.substr(0, static_cast<std::size_t>(characters));
  e.count = characters;
  events_.Publish(e);
}

void StationCore::TransmitProgress(std::uint64_t id, int characters_left) {
  StationEvent e;
  e.kind = StationEventKind::TransmitProgress;
  e.message = id;
  e.count = characters_left;
  events_.Publish(e);
}

void StationCore::TransmitEnded(std::uint64_t id) {
  StationEvent e;
  e.kind = StationEventKind::TransmitEnded;
  e.message = id;
  events_.Publish(e);
}

// ---------------------------------------------------------------- link side

CoreSetup StationCore::AppliedSetup() const {
  CoreSetup s{applied_mode_.load(), applied_centre_.load(), static_cast<ReceiverChoice>(applied_receivers_.load())};
  s.hearing.only_my_centre = applied_only_centre_.load();
  s.hearing.low_hz = applied_low_hz_.load();
  s.hearing.high_hz = applied_high_hz_.load();
  s.hearing.modes.clear();
  const std::span<const ModeInfo> catalogue = ModeCatalogue();
  const std::uint32_t modes = applied_modes_.load();
  for (std::size_t i = 0; i < catalogue.size() && i < 32; ++i)
    if ((modes & (1u << i)) != 0) s.hearing.modes.push_back(catalogue[i].number);
  return s;
}

double StationCore::AudioSeconds() const {
  return static_cast<double>(samples_heard_.load(std::memory_order_acquire)) / kStationRate;
}

double StationCore::DecisionDelaySeconds() const {
  double slowest = 0.0;
  for (const auto& c : channels_)
    if (c->runs.load()) slowest = std::max(slowest, c->longest_s.load());
  return slowest;
}

void StationCore::Tick() {
  sender_->Tick();
  merger_.SetHold(HoldSeconds(), BlockSeconds());
  bool open = false;
  for (auto& c : channels_) {
    c->machine->Drain();
    open = open || (c->machine->open() && !c->shadowed && c->open_at_centre);
  }
  flags_.receiving.store(open ? 1 : 0);
  // Without new audio no other receiver's version of a held frame can come.
  const std::int64_t heard = samples_heard_.load(std::memory_order_acquire);
  ticks_without_audio_ = heard == samples_at_tick_ ? ticks_without_audio_ + 1 : 0;
  samples_at_tick_ = heard;
  if (ticks_without_audio_ >= kTicksWithoutAudio) merger_.Settle();
  Deliver();
  PublishStateIfChanged();
}

void StationCore::Close() {
  for (auto& c : channels_) c->machine->Close();
  flags_.receiving.store(0);
  merger_.Settle();
  Deliver();
  PublishStateIfChanged();
}

void StationCore::Finish() {
  merger_.Settle();
  Deliver();
}

void StationCore::Deliver() {
  FrameReport frame;
  while (merger_.Next(frame, AudioSeconds())) {
    if (frame.at_centre) flags_.last_frame_passed.store(frame.match ? 1 : 0);
    StationEvent e;
    e.kind = StationEventKind::Frame;
    e.frame = std::move(frame);
    events_.Publish(e);
  }
}

void StationCore::PublishStateIfChanged() {
  StationState s;
  const CoreSetup applied = AppliedSetup();
  s.mode = applied.mode;
  s.centre_hz = applied.centre_hz;
  s.receivers = applied.receivers;
  s.transmitting = flags_.transmitting.load() != 0;
  s.receiving = flags_.receiving.load() != 0;
  s.dial = dial_.Latest();
  if (state_told_ && *state_told_ == s) return;
  state_told_ = s;
  StationEvent e;
  e.kind = StationEventKind::StateChanged;
  e.state = s;
  events_.Publish(e);
}

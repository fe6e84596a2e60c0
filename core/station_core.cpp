#include "core/station_core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <limits>
#include <span>
#include <thread>
#include <utility>

#include "frame/frame_format.h"
#include "modem/mode_catalogue.h"
#include "station/audio_format.h"
#include "station/received_code.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

constinit const char* const kConfirmationGivenUpText = "Подтверждение не отправлено: канал занят"_cp1251;

namespace {

// What a failing frame waits beyond the slowest receiver's latency and a block before it
// goes out alone.
constexpr double kHoldMarginS = 1.0;
// Ticks without new audio after which the frames held are delivered (the capture
// stopped: no other receiver's version will come).
constexpr int kTicksWithoutAudio = 10;

std::uint8_t HeardBy(ReceiverKind kind) { return kind == ReceiverKind::Deep ? kHeardByDeep : kHeardByClassic; }

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The first message number of a station: drawn at random, so that a station started
// again does not number its messages as it did before (a far station that still
// remembers them would take a new one for a repeat).
std::uint16_t FirstNumber() {
  std::random_device random;
  return static_cast<std::uint16_t>(random() & frame::kMessageNumberMask);
}

// A confirmation heard by two receivers is one: the same message's confirmation again
// within this long is not told twice.
constexpr double kSameConfirmationS = 5.0;
// The closing marker tones and the silence after them, s.
constexpr double kMarkerTailS = 1.1;
// A marker tone heard keeps the channel busy this long (its own 256 ms and the next).
constexpr double kMarkerHeldS = 0.3;
// A transmission's closing marker tones are heard for 0.83 s of their 1.024 s (the
// listener needs three windows of them); longer, they are another transmission's opening
// ones overlapping them. Opening tones are followed by the blocks a receiver acquires a
// transmission on, within this many blocks.
constexpr double kClosingMarkersS = 0.95;
// Shorter than this, they are not taken for closing tones: another transmission's opening
// tones heard under the end of the one followed (its data hides them) are as short.
constexpr double kClosingMarkersMinS = 0.5;
constexpr double kAcquireBlocks = 3.0;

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
  bool confirmations = false;  // its deep receiver acquires confirmation frames alone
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
  // A frame that passed, held until its trailer (or none) is known.
  struct Held {
    FrameReport report;
    double start_s = 0, end_s = 0;
    FramePlace place;
  };
  std::optional<Held> awaiting;
  // Failing frames of a band receiver that ended while a passing frame waited for its
  // trailer: they go to the merger after it, which drops them when they are another
  // mode's reading of it.
  std::vector<Held> deferred;
};

// A frame machine's findings, on the link side, with the channel they come from.
class StationCore::ChannelSink final : public FrameSink {
 public:
  ChannelSink(StationCore& core, int index) : core_(core), index_(index) {}

  void FrameStarted(bool from_repeat) override {
    Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    // The receiver of confirmations decodes whatever follows what it acquired on, a
    // message among it: those are the other receivers' to tell.
    if (c.confirmations) return;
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
    if (!c.tells || c.confirmations) return;
    StationEvent e;
    e.kind = StationEventKind::FrameText;
    e.text.assign(text);
    Describe(c, e.frame);
    core_.events_.Publish(e);
  }
  void FrameEnded(FrameReport& report) override {
    Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    if (c.confirmations) return;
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
    // A frame that passed may carry a trailer after its digits: it waits for it.
    if (report.match && !report.cut())
      c.awaiting = Channel::Held{report, c.open_start_s, end_s, place};
    else if (c.band_mode != nullptr && core_.TrailerAwaited())
      c.deferred.push_back(Channel::Held{report, c.open_start_s, end_s, place});
    else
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
  void TrailerResolved(const frame::Trailer* trailer) override {
    Channel& c = *core_.channels_[static_cast<std::size_t>(index_)];
    if (!c.awaiting) return;
    FrameReport& report = c.awaiting->report;
    if (trailer != nullptr) {
      report.trailer = true;
      report.number = trailer->number;
      report.confirm_asked = trailer->confirm;
    }
    core_.merger_.Add(report, c.awaiting->start_s, c.awaiting->end_s, core_.AudioSeconds(), c.awaiting->place);
    c.awaiting.reset();
    core_.AddDeferred();
  }
  void ConfirmationHeard(ConfirmationReport& report) override {
    core_.OnConfirmation(report, HeardBy(core_.channels_[static_cast<std::size_t>(index_)]->kind));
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

bool StationCore::TrailerAwaited() const {
  for (const auto& c : channels_)
    if (c->awaiting) return true;
  return false;
}

void StationCore::AddDeferred() {
  if (TrailerAwaited()) return;
  for (auto& c : channels_) {
    for (const Channel::Held& h : c->deferred) merger_.Add(h.report, h.start_s, h.end_s, AudioSeconds(), h.place);
    c->deferred.clear();
  }
}

bool StationCore::AtCentre(unsigned mode, double heard_hz) const {
  return mode == applied_mode_.load() && std::abs(heard_hz - applied_centre_.load()) <= centre_search_hz_.load();
}

StationCore::StationCore(const CoreSetup& setup, StationClock clock, SecondsClock seconds)
    : clock_(std::move(clock)),
      seconds_(seconds ? std::move(seconds) : SecondsClock(SteadySeconds)),
      applied_(setup),
      tx_(std::make_unique<TransmitPath>()),
      tx_side_rx_(std::make_unique<ReceivePath>()),
      keeper_(FirstNumber()) {
  const std::span<const ModeInfo> catalogue = ModeCatalogue();
  const std::size_t count = kReceiverKinds.size() + catalogue.size();
  for (std::size_t i = 0; i < count; ++i) {
    auto c = std::make_unique<Channel>();
    c->kind = i < kReceiverKinds.size() ? kReceiverKinds[i] : ReceiverKind::Deep;
    c->confirmations = i == kConfirmationChannel;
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
  // The core takes the operator's messages itself (it numbers them, and holds them while
  // the channel is busy).
  sender_->SetGate([] { return false; });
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
  tx_block_s_.store(tx_modem_->BlockSeconds());
  tx_marker_s_.store(static_cast<double>(tx_modem_->MarkerSamples()) / kStationRate);
  TuneMarkers();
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
  c.modem = MakeModem(ModemSetup{applied_.mode, applied_.centre_hz, c.kind, c.confirmations}, *tx_, c.path, parameters_);
  c.path.reading.Clear();
  c.path.transmissions.store(0);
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
  const std::int64_t after = samples_heard_.fetch_add(count, std::memory_order_release) + count;
  if (count > 0 && markers_.Hear(samples, count)) {
    const std::int64_t before = marker_heard_at_.load();
    if (before < 0 || after - before > static_cast<std::int64_t>(kMarkerHeldS * kStationRate)) markers_began_at_.store(after);
    marker_heard_at_.store(after);
  }
}

void StationCore::TuneMarkers() {
  const ModeInfo* mode = FindMode(applied_.mode);
  const double bandwidth = mode != nullptr ? mode->bandwidth_hz : 1000.0;
  const double tones = mode != nullptr ? mode->tones : 8.0;
  // Where the modem puts them: the bandwidth less one tone spacing apart.
  markers_.Tune(applied_.centre_hz, bandwidth - std::floor(bandwidth / tones), kStationRate);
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
    c->path.transmissions.store(0);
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

void StationCore::TransmitCodes(const std::vector<std::int32_t>& codes, bool whole_first_block) {
  for (const std::int32_t c : codes) tx_->codes.Push(c);
  tx_->codes.Push(kEndOfTransmission);
  tx_->whole_first_block.store(whole_first_block ? 1 : 0);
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
  TransmitReport& t = e.transmit;
  t.kind = message.kind;
  t.confirm = message.kind == OutgoingKind::Message && message.confirm;
  t.number = message.number;
  t.crc = message.kind == OutgoingKind::Confirmation ? message.confirmed_crc : sender_->last_crc();
  t.transmission = message.transmission;
  t.mode = applied_mode_.load();
  t.centre_hz = applied_centre_.load();
  const StationTime now = clock_();
  t.time = now.local;
  t.time_utc_ms = now.utc_ms;
  transmit_told_ = t;
  if (message.kind == OutgoingKind::Message) keeper_.Started(message, t.crc, seconds_());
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
  e.transmit = transmit_told_;
  events_.Publish(e);
  if (std::optional<DeliveryReport> r = keeper_.Ended(id, seconds_())) PublishDelivery(*r);
}

// ---------------------------------------------------------------- delivery (link side)

void StationCore::SetDelivery(const DeliverySettings& settings) {
  confirm_received_.store(settings.confirm_received);
  repeats_.store(std::clamp(settings.repeats, 0, DeliverySettings::kMaxRepeats));
}

// Busy while a frame is open, a confirmation comes in, or a receiver of messages hears a
// signal. The classic receiver tells a block some blocks after it was on the air, and
// hears the closing marker tones as a signal too: for that long after the deep receiver
// heard a transmission end, the classic one's signal is that same transmission's tail.
// The receiver of confirmations follows whatever it acquired on, data of a message among
// it: only a confirmation coming in counts of it.
bool StationCore::ChannelBusyNow(double now_s) {
  bool busy = flags_.receiving.load() != 0;
  bool deep_runs = false;
  double tail_s = 0.0;
  for (const auto& c : channels_) {
    // A signal elsewhere in the band is not on the station's channel: its centre
    // receivers hear what is.
    if (!c->runs.load() || c->band_mode != nullptr) continue;
    if (c->machine->hearing_confirmation()) busy = true;
    if (c->confirmations) continue;
    if (c->kind == ReceiverKind::Deep) {
      deep_runs = true;
      if (c->path.reading.Load().signal || c->path.transmissions.load() > 0) {
        busy = true;
        last_deep_signal_s_ = now_s;
        last_deep_signal_audio_s_ = AudioSeconds();
      }
    } else {
      tail_s = std::max(tail_s, c->delay_s.load() + 3 * c->block_s.load() + kMarkerTailS);
    }
  }
  for (const auto& c : channels_) {
    if (!c->runs.load() || c->kind != ReceiverKind::Classic || !c->path.reading.Load().signal) continue;
    if (!deep_runs || now_s - last_deep_signal_s_ > tail_s) busy = true;
  }
  return busy || MarkersHoldChannel(deep_runs);
}

// Marker tones heard hold the channel while they last; the opening tones of a
// transmission also until its first blocks can be acquired. The closing tones of a
// transmission a deep receiver followed (they begin as it hears it end, and last their
// 1.024 s) hold it no longer than themselves.
bool StationCore::MarkersHoldChannel(bool deep_runs) const {
  const std::int64_t last = marker_heard_at_.load(), first = markers_began_at_.load();
  if (last < 0) return false;
  const double now = AudioSeconds(), last_s = static_cast<double>(last) / kStationRate;
  const double first_s = static_cast<double>(first) / kStationRate;
  if (now - last_s < kMarkerHeldS) return true;
  const bool closing = deep_runs && last_s - first_s >= kClosingMarkersMinS && last_s - first_s <= kClosingMarkersS &&
                       std::abs(first_s - last_deep_signal_audio_s_) <= kClosingMarkersS;
  return !closing && now - last_s < kAcquireBlocks * BlockSeconds() + kMarkerHeldS;
}

void StationCore::FollowDelivery(double now_s) {
  DeliverySettings settings;
  settings.confirm_received = confirm_received_.load();
  settings.repeats = repeats_.load();
  keeper_.SetSettings(settings);
  // The timing of the mode heard in: a confirmation's time on the air and the receivers' delay.
  // (The transmitter's modem belongs to the receive side, which may replace it: its
  // timing comes as it published it.)
  const double block_s = tx_block_s_.load(), symbol_s = block_s / 64.0;
  int bits = 3;
  if (const ModeInfo* mode = FindMode(applied_mode_.load()))
    for (bits = 0; (2u << bits) <= mode->tones; ++bits) {
    }
  const double marker_s = tx_marker_s_.load();
  DeliveryTiming timing = DeliveryTimingFor(ConfirmationAirSeconds(marker_s, block_s, bits, symbol_s),
                                            DecisionDelaySeconds());
  keeper_.SetTiming(timing);
  keeper_.Hear(now_s, ChannelBusyNow(now_s), flags_.transmitting.load() != 0);
  flags_.channel_busy.store(keeper_.ChannelFree(now_s) ? 0 : 1);
  if (flags_.cancel_waiting.exchange(0) != 0)
    for (const DeliveryReport& r : keeper_.CancelWaiting()) PublishDelivery(r);
}

void StationCore::SendNext(double now_s) {
  DeliveryOutcome outcome;
  std::optional<OutgoingMessage> automatic = keeper_.Next(now_s, sender_->Idle(), outcome);
  for (const DeliveryReport& r : outcome.reports) PublishDelivery(r);
  for (int i = 0; i < outcome.confirmations_given_up; ++i) {
    StationEvent e;
    e.kind = StationEventKind::Notice;
    e.text = kConfirmationGivenUpText;
    events_.Publish(e);
  }
  if (automatic) {
    if (automatic->id == 0) automatic->id = send_queue_.NextId();
    sender_->Send(*automatic);
    return;
  }
  // The operator's messages go when the station is idle and the channel free, after
  // whatever the station owes.
  if (!sender_->Idle() || keeper_.AutomaticDue() || !keeper_.ChannelFree(now_s)) return;
  std::optional<OutgoingMessage> next = send_queue_.Take();
  if (!next) return;
  if (next->confirm) last_number_ = next->number = keeper_.TakeNumber();
  // A text with nothing to frame (empty) is not sent at all.
  sender_->Send(*next);
}

void StationCore::PublishDelivery(const DeliveryReport& r) {
  StationEvent e;
  e.kind = StationEventKind::Delivery;
  e.message = r.message;
  e.delivery = r;
  events_.Publish(e);
}

void StationCore::OnConfirmation(ConfirmationReport& report, std::uint8_t heard_by) {
  report.receivers = heard_by;
  const double now_s = seconds_();
  // The same confirmation from a second receiver is the first one again.
  const bool again = report.crc == last_confirmed_crc_ && report.number == last_confirmed_number_ &&
                     now_s - last_confirmation_s_ < kSameConfirmationS;
  last_confirmed_crc_ = report.crc;
  last_confirmed_number_ = report.number;
  last_confirmation_s_ = now_s;
  if (again) return;
  StationEvent e;
  e.kind = StationEventKind::Confirmation;
  e.confirmation = report;
  events_.Publish(e);
  if (std::optional<DeliveryReport> r = keeper_.Confirmed(report, now_s)) PublishDelivery(*r);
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
  const double now_s = seconds_();
  sender_->Tick();
  merger_.SetHold(HoldSeconds(), BlockSeconds());
  bool open = false;
  for (auto& c : channels_) {
    c->machine->Drain();
    open = open || (c->machine->open() && !c->shadowed && !c->confirmations && c->open_at_centre);
  }
  flags_.receiving.store(open ? 1 : 0);
  FollowDelivery(now_s);
  // Without new audio no other receiver's version of a held frame can come.
  const std::int64_t heard = samples_heard_.load(std::memory_order_acquire);
  ticks_without_audio_ = heard == samples_at_tick_ ? ticks_without_audio_ + 1 : 0;
  samples_at_tick_ = heard;
  if (ticks_without_audio_ >= kTicksWithoutAudio) merger_.Settle();
  Deliver();
  SendNext(now_s);
  PublishStateIfChanged();
}

void StationCore::Close() {
  for (auto& c : channels_) c->machine->Close();
  AddDeferred();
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
    // Only a message heard where the station works is answered: one elsewhere in the
    // band asks the station at its own centre, which a confirmation from here would
    // claim to be (its sender would take it for delivered).
    FrameReport heard = frame;
    if (!frame.at_centre) heard.confirm_asked = false;
    frame.came_again = keeper_.Heard(heard, seconds_());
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

/*
 * Cuts audio of any length into fixed blocks, runs them through a station core and passes what it
 * reports to the archive and the sink. Feed collects samples until a block is full; RunBlock then
 * gives it to the core, ticks and empties the event queue. The sink is therefore called from
 * inside Feed, FeedSilence or Finish. Finish comes last, to bring out what the core still holds.
 */
#include "tools/receive_chain.h"

#include <algorithm>
#include <utility>

namespace cli {

namespace {
// Every event of a block is taken before the next block runs: a few at most.
constexpr std::size_t kEventRoom = 1 << 16;
}  // namespace

// The queue is taken from core_, so core_ must stay declared before events_ in the class.
MessageReceiver::MessageReceiver(const ModemSettings& settings, ArchiveWriter archive, Sink sink, StationClock clock)
    : sink_(std::move(sink)),
      archive_(std::move(archive)),
      core_(std::make_unique<StationCore>(settings, std::move(clock))),
      events_(core_->events().Listen("cli", kEventRoom)) {}

MessageReceiver::~MessageReceiver() = default;

void MessageReceiver::Feed(const double* samples, size_t count) {
  while (count > 0) {
    const size_t n = std::min(count, block_.size() - fill_);
    std::copy(samples, samples + n, block_.begin() + static_cast<long>(fill_));
    fill_ += n;
    samples += n;
    count -= n;
    if (fill_ == block_.size()) RunBlock();
  }
}

void MessageReceiver::FeedSilence(double seconds) {
  const std::array<double, kSamplesPerBlock> zeros{};
  // A fraction of a sample is dropped.
  auto left = static_cast<size_t>(seconds * kStationRate);
  while (left > 0) {
    const size_t n = std::min(left, zeros.size());
    Feed(zeros.data(), n);
    left -= n;
  }
}

double MessageReceiver::DecisionDelaySeconds() const { return core_->DecisionDelaySeconds(); }

void MessageReceiver::Finish() {
  // With no samples waiting, no extra block of silence is run.
  if (fill_ != 0) {
    std::fill(block_.begin() + static_cast<long>(fill_), block_.end(), 0.0);
    fill_ = block_.size();
    RunBlock();
  }
  core_->Finish();
  TakeEvents();
}

void MessageReceiver::RunBlock() {
  // The driver thread hands the block to the receivers; the link thread ticks.
  core_->Receive(block_.data(), kSamplesPerBlock);
  // Counted before TakeEvents, so position_s() includes the block that completed the frame.
  ++blocks_run_;
  core_->Tick();
  fill_ = 0;
  TakeEvents();
}

void MessageReceiver::TakeEvents() {
  StationEvent e;
  while (events_->Pop(e)) {
    if (e.kind == StationEventKind::Confirmation) {
      ReceivedMessage m;
      m.is_confirmation = true;
      m.confirmation = e.confirmation;
      m.position_s = position_s();
      ++confirmations_;
      if (sink_) sink_(m);
      continue;
    }
    if (e.kind != StationEventKind::Frame) continue;
    ReceivedMessage m;
    m.frame = std::move(e.frame);
    // Archived before the sink is called, so the sink sees whether the entry was stored.
    if (archive_ && m.frame.archived_here()) m.frame.archived = archive_(m.frame).stored;
    m.position_s = position_s();
    ++completed_;
    if (m.frame.match) ++passed_;
    if (sink_) sink_(m);
  }
}

}  // namespace cli

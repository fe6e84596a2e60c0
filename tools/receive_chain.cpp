#include "tools/receive_chain.h"

#include <algorithm>
#include <utility>

#include "modem/mode_catalogue.h"

namespace cli {

MessageReceiver::MessageReceiver(const ModemSettings& settings, ArchiveWriter archive, Sink sink)
    : sink_(std::move(sink)) {
  modem_ = MakeModem(settings, *tx_, *rx_, parameters_);
  if (!archive) archive = [](const FrameReport&) { return false; };
  link_ = std::make_unique<LinkController>(LinkPaths{flags_, send_, *tx_, *rx_}, window_, [this] { modem_->Start(StationSettings().tx_level_db); },
                                           std::move(archive));
  link_->SetFrameListener([this](const FrameReport& frame) { OnFrame(frame); });
}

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
  auto left = static_cast<size_t>(seconds * kStationRate);
  while (left > 0) {
    const size_t n = std::min(left, zeros.size());
    Feed(zeros.data(), n);
    left -= n;
  }
}

double MessageReceiver::DecisionDelaySeconds() const { return modem_->ReceiverDelaySeconds(); }

void MessageReceiver::Finish() {
  if (fill_ == 0) return;
  std::fill(block_.begin() + static_cast<long>(fill_), block_.end(), 0.0);
  fill_ = block_.size();
  RunBlock();
}

void MessageReceiver::RunBlock() {
  // The driver thread hands the block to the modem; the link thread drains
  // what it decoded.
  modem_->Receive(block_.data(), kSamplesPerBlock);
  ++blocks_run_;
  link_->Tick();
  fill_ = 0;
}

void MessageReceiver::OnFrame(const FrameReport& frame) {
  ReceivedMessage m;
  m.frame = frame;
  m.position_s = position_s();
  ++completed_;
  if (frame.match) ++passed_;
  if (sink_) sink_(m);
}

}  // namespace cli

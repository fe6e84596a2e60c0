#include "tools/receive_chain.h"

#include <algorithm>
#include <utility>

#include "modem/station_modem.h"

namespace cli {

MessageReceiver::MessageReceiver(const ModemSettings& settings, ArchiveWriter archive, Sink sink)
    : sink_(std::move(sink)), station_(std::make_unique<Station>()) {
  modem_ = MakeOliviaModem(*station_, settings, config_);
  link_ = std::make_unique<LinkController>(*station_, window_, [this] { modem_->Start(); });
  if (!archive) archive = [](const FrameReport&) { return false; };
  link_->SetArchiveWriter(std::move(archive));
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

double MessageReceiver::DecisionDelaySeconds() const {
  const MFSK_Receiver<double>& rx = *modem_->receiver;
  const double block_s = static_cast<double>(rx.BlockSymbols) * rx.ToneCount / rx.BandwidthHz;
  return 1.0 + (rx.IntegrationDepth + 1) * block_s;
}

void MessageReceiver::Finish() {
  if (fill_ == 0) return;
  std::fill(block_.begin() + static_cast<long>(fill_), block_.end(), 0.0);
  fill_ = block_.size();
  RunBlock();
}

void MessageReceiver::RunBlock() {
  // The driver thread hands the block to the modem; the link thread drains
  // what it decoded.
  modem_->rx_process(block_.data(), kSamplesPerBlock);
  ++blocks_run_;
  link_->Tick();
  fill_ = 0;
}

void MessageReceiver::OnFrame(const FrameReport& frame) {
  ReceivedMessage m;
  m.frame = frame;
  m.position_s = static_cast<double>(blocks_run_ * kSamplesPerBlock) / kStationRate;
  ++completed_;
  if (frame.match) ++passed_;
  if (sink_) sink_(m);
}

}  // namespace cli

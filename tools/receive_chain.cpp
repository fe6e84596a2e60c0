#include "tools/receive_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "link/archive.h"
#include "link/link_controller.h"
#include "modem/olivia.h"
#include "tools/transmit.h"

namespace cli {

ArchiveScratch::ArchiveScratch() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "veskor-cli-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) home_ = pattern;
}

ArchiveScratch::~ArchiveScratch() {
  if (home_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(ArchivePath(home_), ec);
  std::filesystem::remove(home_, ec);
}

std::string ArchiveScratch::TakeNew() {
  std::string out;
  std::FILE* f = std::fopen(ArchivePath(home_).c_str(), "rb");
  if (f == nullptr) return out;
  if (std::fseek(f, offset_, SEEK_SET) == 0) {
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    offset_ += static_cast<long>(out.size());
  }
  std::fclose(f);
  return out;
}

MessageReceiver::MessageReceiver(const ModemSettings& settings, ArchiveScratch& scratch, Sink sink)
    : scratch_(scratch), sink_(std::move(sink)), station_(std::make_unique<Station>()) {
  station_->HomeDirect = scratch_.home();
  // As the driver thread sets the modem up.
  modem_ = std::make_unique<olivia>(*station_, settings.mode, config_);
  modem_->init();
  modem_->set_freq(settings.centre);
  modem_->tx_init();
  window_.on_frame = [this] { OnFrame(); };
  link_ = std::make_unique<LinkController>(*station_, window_, [this] { modem_->Start(); });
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

void MessageReceiver::OnFrame() {
  // The controller has set the lower pane to the text, the status bar to
  // "CRC %04X = %c%c%c%c" (or " != ") and written the archive entry.
  ReceivedMessage m;
  const std::string& status = window_.status;
  if (status.size() >= 15) {
    m.match = status.compare(8, 3, " = ") == 0;
    m.crc = status.substr(4, 4);
    m.digits = status.substr(status.size() - 4);
  }
  m.text = window_.lower;
  m.entry = scratch_.TakeNew();
  m.frequency_offset_hz = modem_->receiver->FrequencyOffset();
  m.snr = modem_->receiver->SignalToNoiseRatio();
  m.position_s = static_cast<double>(blocks_run_ * kSamplesPerBlock) / kStationRate;
  ++completed_;
  if (m.match) ++passed_;
  if (sink_) sink_(m);
}

}  // namespace cli

/*
 * Shared transmit plumbing for the modems: codes are popped one at a time, and samples are scaled,
 * clipped and regrouped into fixed blocks for the transmit audio.
 */
#include "modem/modem.h"

#include <cmath>

Modem::Modem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx, ModemParameters& parameters)
    : setup_(setup), tx_(tx), rx_(rx), parameters_(parameters) {
  SetLevel(-3.0);
}

Modem::~Modem() = default;

void Modem::SetLevel(double level_db) {
  gain_ = std::pow(10.0, level_db / 20.0);
  // Negated so that a NaN gain also ends at the cap; 0 dB gives 1.0 and is held to 0.95.
  if (!(gain_ <= kMaxLevel)) gain_ = kMaxLevel;
}

int Modem::NextTransmitCode() {
  int32_t code;
  return tx_.codes.Pop(code) ? code : -1;
}

void Modem::EndTransmission() { tx_.running.store(0, std::memory_order_release); }

void Modem::QueueTransmitSamples(double* samples, int count) {
  for (int i = 0; i < count; ++i) {
    double s = samples[i] * gain_;
    if (s < -kMaxLevel)
      s = -kMaxLevel;
    else if (s > kMaxLevel)
      s = kMaxLevel;
    else if (std::isnan(s))
      s = 0.0;  // keep the ring within its range whatever comes in
    samples[i] = s;
  }
  // Only complete blocks are published; a partial block waits in the staging block.
  for (int i = 0; i < count; ++i) {
    // With 500 samples staged, 20 more publish a block after 12 and leave 8 staged.
    staging_[static_cast<size_t>(staging_count_++)] = samples[i];
    if (staging_count_ == kSamplesPerBlock) {
      tx_.audio.WriteSlot() = staging_;
      tx_.audio.Publish();
      staging_count_ = 0;
    }
  }
}

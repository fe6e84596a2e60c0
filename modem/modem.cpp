#include "modem/modem.h"

#include <cmath>

ModemParameters default_modem_parameters;

modem::modem(Station& st, ModemParameters& cfg) : station(st), config(cfg) {}

modem::~modem() = default;

void modem::init() { stop_tx = false; }

int modem::tx_process() { return 0; }

void modem::set_freq(double f) {
  tx_freq = f;
  rx_freq = f;
}

double modem::get_txfreq_woffset() const { return mode_number == 154 ? 1500.0 : tx_freq; }

void modem::QueueTransmitSamples(double* samples, int count) {
  double gain = std::pow(10.0, config.tx_level_db / 20.0);
  if (gain > kMaxLevel) gain = kMaxLevel;
  for (int i = 0; i < count; ++i) {
    double s = samples[i] * gain;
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
    station.staging_block[static_cast<size_t>(station.staging_count++)] = samples[i];
    if (station.staging_count == kSamplesPerBlock) {
      station.transmit_audio.WriteSlot() = station.staging_block;
      station.transmit_audio.Publish();
      station.staging_count = 0;
    }
  }
}

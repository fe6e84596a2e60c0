/*
 * Builds a tuned, transmit-ready modem, and runs its transmit path only while the audio ring is
 * empty and the transmitter flag is nonzero.
 */
#include "modem/station_modem.h"

std::unique_ptr<olivia> MakeOliviaModem(Station& station, const OliviaSetup& setup, ModemParameters& config) {
  auto m = std::make_unique<olivia>(station, setup.mode, config, setup.receiver);
  m->init();
  m->set_freq(setup.centre_hz);
  m->tx_init();
  return m;
}

void GenerateTransmitAudio(Station& station, modem& m) {
  while (station.transmit_audio.Empty() && station.transmitter_running.load(std::memory_order_acquire) != 0) m.tx_process();
}

#pragma once
// What a station is set up for: its mode and centre (where it sends and listens) and
// which receivers hear.
#include "station/station_settings.h"

struct CoreSetup {
  unsigned mode = 102;        // of the mode catalogue (8 tones in 1000 Hz)
  double centre_hz = 1500.0;  // centre of the signal, Hz
  ReceiverChoice receivers = ReceiverChoice::Both;
  bool operator==(const CoreSetup&) const = default;
};

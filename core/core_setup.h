#pragma once
// What a station is set up for: its mode and centre (where it sends and listens),
// which receivers hear, and what part of the band and which modes they listen for.
#include <vector>

#include "modem/mode_catalogue.h"
#include "station/station_settings.h"

// What the station hears besides its own centre: every framed transmission between
// low_hz and high_hz in every listed mode, each to a record of its own. With
// only_my_centre it hears as a single-centre station does: the chosen mode within the
// search range around its centre.
struct HearingSetup {
  bool only_my_centre = false;
  double low_hz = 300.0;   // lowest edge of a heard signal's band, Hz
  double high_hz = 3500.0; // highest edge, Hz
  std::vector<unsigned> modes = HeardModeNumbers();  // of the mode catalogue
  bool operator==(const HearingSetup&) const = default;
};

struct CoreSetup {
  unsigned mode = 102;        // of the mode catalogue (8 tones in 1000 Hz)
  double centre_hz = 1500.0;  // centre of the signal, Hz
  ReceiverChoice receivers = ReceiverChoice::Both;
  HearingSetup hearing = {};
  bool operator==(const CoreSetup&) const = default;
};

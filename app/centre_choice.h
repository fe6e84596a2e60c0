// The centre the operator chooses, by a click on the waterfall, by typing it ("Центр…"),
// or in veskor.conf: whole Hz within the settings file's range, and within the range
// that keeps the mode's band inside the sound card's 0..4000 Hz, so that the signal
// goes out where the window shows it.
#pragma once

#include <string>

#include "app/station_options.h"
#include "platform/form_dialog.h"

struct CentreRange {
  int low_hz = 0;
  int high_hz = 0;
};

// The centres `mode` may have: kMinCentreHz..kMaxCentreHz (station_menus.h), less what
// would put its band below 0 or above 4000 Hz.
CentreRange CentreRangeOf(unsigned mode);

// `hz` rounded to whole Hz and brought into the mode's range.
int FitCentre(double hz, unsigned mode);

// Brings options.centre_hz into the range of options.mode; true when it changed.
bool FitCentreToMode(StationOptions& options);

// The form "Центр…": one line, the centre in Hz, with the range in its label.
platform::FormSpec CentreForm(const StationOptions& options);

// The centre the form's line gives: a whole number of Hz (spaces around it allowed)
// within the mode's range; false (hz untouched) for anything else.
bool ReadCentreForm(const platform::FormSpec& form, unsigned mode, int& hz);

// The status text for a typed centre that was refused: what is allowed (Windows-1251).
std::string CentreRefusedText(unsigned mode);

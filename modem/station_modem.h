#pragma once
// The one way a station gets its Olivia modem, and the one loop that makes its
// transmit audio. The driver thread, veskor-cli and the tests all use these,
// so the set-up order and the audio format live in one place.
//
// The station's audio format is fixed (station/station.h): kStationRate
// samples per second, kSamplesPerBlock-sample blocks, transmit samples played
// at kTransmitScale and captured samples heard at 1 / kCaptureScale.
#include <memory>

#include "modem/olivia.h"

constexpr unsigned kOliviaDefaultMode = 102;  // 8 tones in 1000 Hz
constexpr double kOliviaDefaultCentreHz = 1500.0;

struct OliviaSetup {
  unsigned mode = kOliviaDefaultMode;         // mode number of the mode table (93..111)
  double centre_hz = kOliviaDefaultCentreHz;  // Hz, centre of the signal for sending and receiving
  ReceiverKind receiver = ReceiverKind::Deep;  // which receiver hears; fixed for the modem's life
};

// A modem ready to receive and to start transmissions: built for the mode,
// initialised, tuned to the centre, transmitter prepared. `config` must
// outlive the modem.
std::unique_ptr<olivia> MakeOliviaModem(Station& station, const OliviaSetup& setup = {},
                                        configuration& config = progdefaults);

// Runs the modem's transmit path until a block of audio waits on the
// transmit-audio ring or the transmission has ended (start_prd falls). The
// playback side calls it before it takes each block.
void GenerateTransmitAudio(Station& station, modem& m);

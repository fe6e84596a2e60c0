#pragma once
// Where the Olivia modes put their tones: the mode table (tone count and bandwidth of
// each mode number), the distance from the centre to the lowest tone, and setting a
// transmitter or receiver of the MFSK toolkit up for a mode and a centre. Shared by
// the Olivia modem and by what makes or decodes Olivia audio outside a station (the
// simulation and measuring helpers of sim/, tests).
#include <cstdint>

#include "mfsk/deep_receiver.h"
#include "mfsk/receiver.h"
#include "mfsk/transmitter.h"

// Tone count index and bandwidth index of a mode number: tones = 2 << tones_index,
// bandwidth = 125 Hz << bandwidth_index. Modes 94..111 are the named ones; any other
// number is 64 tones in 250 Hz (mode 93 takes its own from the modem's parameters).
struct OliviaModeRow {
  int tones_index;
  int bandwidth_index;
};
constexpr unsigned kOliviaFirstNamedMode = 94;
constexpr unsigned kOliviaLastNamedMode = 111;
constexpr OliviaModeRow OliviaModeRowOf(unsigned mode) {
  // Modes 94..111: the tone/bandwidth pairs in use; everything else is 64/250.
  constexpr OliviaModeRow kRows[] = {
      {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},  // 94..98: 4 tones
      {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4},  // 99..103: 8 tones
      {3, 2}, {3, 3}, {3, 4},                  // 104..106: 16 tones
      {4, 3}, {4, 4},                          // 107..108: 32 tones
      {5, 2}, {5, 3}, {5, 4},                  // 109..111: 64 tones
  };
  if (mode >= kOliviaFirstNamedMode && mode <= kOliviaLastNamedMode) return kRows[mode - kOliviaFirstNamedMode];
  return {5, 1};
}

// Distance from the centre to the lowest tone, Hz: B (1 - 0.5/T) / 2 for T tones in
// B Hz (468.75 Hz for 8 tones in 1000 Hz). The receiver and the preset transmitter use
// its whole-Hz part, a transmission the exact value.
double OliviaToneOffset(uint32_t BandwidthHz, uint32_t ToneCount);
int OliviaWholeToneOffset(uint32_t BandwidthHz, uint32_t ToneCount);

// Places a chain's tones: the lowest tone lies `offset` Hz below `centre`;
// CarrierFactor is in units of 500 Hz.
template <class Chain>
void PlaceOliviaTones(Chain& chain, double centre, double offset) {
  chain.CarrierFactor = static_cast<float>((centre - offset) / 500.0);
  chain.ReverseOrder = 0;
}

// Where the lowest of ToneCount tones BandwidthHz / ToneCount apart lies when they are
// centred on `centre`, Hz (1062.5 Hz for 8 tones in 1000 Hz around 1500 Hz): the
// centre is the middle of the tones, exactly, wherever it is.
double OliviaLowestToneHz(double centre, uint32_t BandwidthHz, uint32_t ToneCount);

// Sets a transmitter's tones (before Preset) for centring them exactly on `centre`. At
// the centres whose tones fall on the modulator's grid (1500 Hz among them) they are
// the tones CarrierFactor has always placed; anywhere else they lie between grid
// points, where the centre puts them.
void PlaceOliviaTransmitter(MFSK_Transmitter<double>& transmitter, double centre);

// Gives a receiver the settings the Olivia modem gives its own for ToneCount tones in
// BandwidthHz around CentreHz (before Preset): the station's sample rate on both sides,
// the search margin in bins and the integration depth in blocks, tones placed at the
// whole-Hz offset.
void ConfigureOliviaReceiver(MFSK_Receiver<double>& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin = 8, uint32_t IntegrationDepth = 4);
// The deep receiver gets the same tone layout, search and offset reference, and the
// pilot every message of the station opens with (its start marker, with the rule for the
// check digits after its end marker); with `confirmations` the pilot of a confirmation
// frame instead (its marker; it has no end marker).
void ConfigureOliviaReceiver(MFSK_DeepReceiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin = 8, bool confirmations = false);

// Every transmission of the station begins with a frame's start marker and each frame
// closes with its end marker and check digits (frame/frame_format.h).
// The characters a transmission with ToneCount tones opens with (log2 ToneCount a
// block), as the transmit path places the frame's start marker (or, with
// `confirmations`, a confirmation's marker): whole blocks, then the marker's last codes
// that open the next block. Into Codes (Room entries); returns how many.
uint32_t OliviaPilot(uint32_t ToneCount, uint8_t* Codes, uint32_t Room, bool confirmations = false);
// The ways a transmission with ToneCount tones may open that a deep receiver looks
// for: as the transmit path places the start marker (OliviaPilot), then the marker
// at each character of a block, as another transmitter may send it (after idle
// blocks, other text or another frame). With `confirmations`, a confirmation frame's
// opening alone, as the transmit path places it (a station sends one on its own, never
// after other text). Into Openings (List and Count).
void OliviaOpenings(uint32_t ToneCount, MFSK_Openings& Openings, bool confirmations = false);

// The receive codes' value for a character the deep receiver decided, with its
// runner-up and margin when that is a plain 7-bit code (above the control codes the
// receive codes never carry, not the escape 127), and the mark of a character decided
// from a repeat (station/received_code.h).
int32_t ReceivedValue(int Code, const MFSK_CharChoice& Choice, bool WithRunnerUp);

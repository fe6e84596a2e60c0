#include "modem/olivia_tones.h"

#include <algorithm>

#include "frame/frame_format.h"
#include "station/audio_format.h"
#include "station/received_code.h"

double OliviaToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return BandwidthHz * (1.0 - 0.5 / ToneCount) / 2.0;
}

int OliviaWholeToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return static_cast<int>(OliviaToneOffset(BandwidthHz, ToneCount));
}

double OliviaLowestToneHz(double centre, uint32_t BandwidthHz, uint32_t ToneCount) {
  // Half the spread from the lowest tone centre to the highest.
  return centre - (BandwidthHz - static_cast<double>(BandwidthHz) / ToneCount) / 2.0;
}

void PlaceOliviaTransmitter(MFSK_Transmitter<double>& transmitter, double centre) {
  PlaceOliviaTones(transmitter, centre, OliviaToneOffset(transmitter.BandwidthHz, transmitter.ToneCount));
  transmitter.CentreHz = centre;
}

uint32_t OliviaPilot(uint32_t ToneCount, uint8_t* Codes, uint32_t Room, bool confirmations) {
  uint32_t bits = 0;
  while ((2u << bits) <= ToneCount && bits < 8) bits++;
  if (bits == 0 || Room < bits) return 0;
  // The modem hands the transmitter one code per symbol period, and the
  // transmitter takes a block's characters when the block begins: the first
  // block carries the first code alone (NUL after it), the next ones the
  // codes that queued up meanwhile.
  uint32_t n = 0, next = 1;
  // A confirmation opens with whole blocks of its marker's codes.
  if (confirmations) {
    for (const std::uint8_t c : frame::kConfirmationMarker)
      if (n < Room) Codes[n++] = c;
    return n;
  }
  const auto& marker = frame::kStartMarker;
  Codes[n++] = marker[0];
  while (n < bits) Codes[n++] = 0;
  while (next + bits <= marker.size() && n + bits <= Room)
    for (uint32_t i = 0; i < bits; i++) Codes[n++] = marker[next++];
  // The rest of the marker opens the block after them.
  while (next < marker.size() && n < Room) Codes[n++] = marker[next++];
  return n;
}

void OliviaOpenings(uint32_t ToneCount, MFSK_Openings& Openings, bool confirmations) {
  uint32_t bits = 0;
  while ((2u << bits) <= ToneCount && bits < 8) bits++;
  Openings.Count = 0;
  if (bits == 0) return;
  // As our own transmitter opens: its pilot, then what is not known of the block it ends in.
  MFSK_Openings::Opening& own = Openings.List[Openings.Count++];
  uint8_t pilot[MFSK_Openings::kMaxCodes];
  const uint32_t n = OliviaPilot(ToneCount, pilot, MFSK_Openings::kMaxCodes, confirmations);
  own.Blocks = std::min((n + bits - 1) / bits, MFSK_Openings::kMaxBlocks);
  for (uint32_t i = 0; i < own.Blocks * bits; i++) own.Codes[i] = i < n ? pilot[i] : -1;
  if (confirmations) return;
  // The marker at character p of a block, nothing known around it.
  constexpr auto& marker = frame::kStartMarker;
  for (uint32_t p = 0; p < bits && Openings.Count < MFSK_Openings::kMaxOpenings; p++) {
    MFSK_Openings::Opening& o = Openings.List[Openings.Count++];
    o.Blocks = std::min<uint32_t>((p + marker.size() + bits - 1) / bits, MFSK_Openings::kMaxBlocks);
    for (uint32_t i = 0; i < o.Blocks * bits; i++)
      o.Codes[i] = i >= p && i - p < marker.size() ? marker[i - p] : -1;
  }
}

int32_t ReceivedValue(int Code, const MFSK_CharChoice& Choice, bool WithRunnerUp) {
  const bool plain = WithRunnerUp && Choice.Alternative > 7 && Choice.Alternative != 127;
  const int32_t value = plain ? PackReceivedCode(Code, Choice.Alternative, Choice.Margin) : Code;
  return WithReceivedStream(Choice.Combined ? value | kFromRepeat : value, Choice.Stream);
}

void ConfigureOliviaReceiver(MFSK_Receiver<double>& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, uint32_t IntegrationDepth) {
  receiver.ToneCount = ToneCount;
  receiver.BandwidthHz = BandwidthHz;
  receiver.SearchMargin = SearchMargin;
  receiver.IntegrationDepth = IntegrationDepth;
  receiver.AcceptThreshold = 0.0;  // Preset raises it to its minimum
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount));
  receiver.OffsetReferenceHz = OliviaLowestToneHz(CentreHz, BandwidthHz, ToneCount);
}

void ConfigureOliviaReceiver(MFSK_DeepReceiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, bool confirmations) {
  receiver.ToneCount = ToneCount;
  receiver.BandwidthHz = BandwidthHz;
  receiver.SearchMargin = SearchMargin;
  OliviaOpenings(ToneCount, receiver.Openings, confirmations);
  receiver.TrailerCodes[0] = receiver.TrailerCodes[1] = 0;
  if (confirmations) {
    // A confirmation has no end marker: it ends with its codes.
    receiver.TrailerMarker = -1;
    receiver.TrailerLength = 0;
  } else {
    // After the end marker come the check digits; the same code opens a start marker,
    // which another transmitter may send in the blocks (its tail code after it).
    receiver.TrailerMarker = frame::kEndMarker;
    receiver.TrailerLength = frame::kCheckDigitCount;
    for (const char digit : frame::kCheckDigits)
      receiver.TrailerCodes[digit / 64] |= uint64_t{1} << (digit % 64);
    receiver.TrailerCodes[frame::kStartTail / 64] |= uint64_t{1} << (frame::kStartTail % 64);
  }
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount));
  receiver.OffsetReferenceHz = OliviaLowestToneHz(CentreHz, BandwidthHz, ToneCount);
}

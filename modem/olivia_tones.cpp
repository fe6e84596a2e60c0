#include "modem/olivia_tones.h"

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

int32_t ReceivedValue(int Code, const MFSK_CharChoice& Choice, bool WithRunnerUp) {
  const bool plain = WithRunnerUp && Choice.Alternative > 7 && Choice.Alternative != 127;
  const int32_t value = plain ? PackReceivedCode(Code, Choice.Alternative, Choice.Margin) : Code;
  return Choice.Combined ? value | kFromRepeat : value;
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
  receiver.PilotLength = OliviaPilot(ToneCount, receiver.PilotCodes, MFSK_DeepReceiver::kMaxPilot, confirmations);
  receiver.TrailerMarker = confirmations ? -1 : frame::kEndMarker;
  receiver.TrailerLength = confirmations ? 0 : frame::kCheckDigitCount;
  receiver.TrailerCodes[0] = receiver.TrailerCodes[1] = 0;
  if (!confirmations)
    for (const char digit : frame::kCheckDigits)
      receiver.TrailerCodes[digit / 64] |= uint64_t{1} << (digit % 64);
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount));
  receiver.OffsetReferenceHz = OliviaLowestToneHz(CentreHz, BandwidthHz, ToneCount);
}

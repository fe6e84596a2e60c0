#include "modem/olivia_tones.h"

#include "station/audio_format.h"

double OliviaToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return BandwidthHz * (1.0 - 0.5 / ToneCount) / 2.0;
}

int OliviaWholeToneOffset(uint32_t BandwidthHz, uint32_t ToneCount) {
  return static_cast<int>(OliviaToneOffset(BandwidthHz, ToneCount));
}

namespace {

template <class Receiver>
void Configure(Receiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz, double CentreHz, uint32_t SearchMargin,
               uint32_t IntegrationDepth) {
  receiver.ToneCount = ToneCount;
  receiver.BandwidthHz = BandwidthHz;
  receiver.SearchMargin = SearchMargin;
  receiver.IntegrationDepth = IntegrationDepth;
  receiver.AcceptThreshold = 0.0;  // Preset raises it to its minimum
  receiver.ModemRate = kStationRate;
  receiver.InputRate = kStationRate;
  PlaceOliviaTones(receiver, CentreHz, OliviaWholeToneOffset(BandwidthHz, ToneCount));
}

}  // namespace

void ConfigureOliviaReceiver(MFSK_Receiver<double>& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, uint32_t IntegrationDepth) {
  Configure(receiver, ToneCount, BandwidthHz, CentreHz, SearchMargin, IntegrationDepth);
}

void ConfigureOliviaReceiver(MFSK_DeepReceiver& receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                             double CentreHz, uint32_t SearchMargin, uint32_t IntegrationDepth) {
  Configure(receiver, ToneCount, BandwidthHz, CentreHz, SearchMargin, IntegrationDepth);
}

#include "sim/olivia_audio.h"

#include <algorithm>
#include <cmath>

#include "mfsk/transmitter.h"
#include "sim/channel_model.h"

float OliviaCarrierFactor(uint32_t ToneCount, uint32_t BandwidthHz, double CentreHz) {
  const double offset = std::trunc(BandwidthHz * (1.0 - 0.5 / ToneCount) / 2.0);
  return static_cast<float>((CentreHz - offset) / 500.0);
}

OliviaAudio MakeOliviaAudio(const std::string& Text, uint32_t ToneCount, uint32_t BandwidthHz,
                            double CentreHz, size_t LeadingSilence, size_t TrailingSilence) {
  OliviaAudio audio;
  MFSK_Transmitter<double> tx;
  tx.ToneCount = ToneCount;
  tx.BandwidthHz = BandwidthHz;
  tx.ModemRate = 8000.0;
  tx.OutputRate = 8000.0;
  tx.CarrierFactor = OliviaCarrierFactor(ToneCount, BandwidthHz, CentreHz);
  tx.ReverseOrder = 0;
  if (tx.Preset() < 0) return audio;
  audio.Samples.assign(LeadingSilence, 0.0);
  audio.DataBegin = LeadingSilence;
  std::vector<double> buffer(tx.MaxOutput);
  size_t next = 0;
  tx.Start();
  // The queue holds 1023 characters: keep it topped up as the blocks go out.
  for (;;) {
    while (next < Text.size() && tx.PutChar(static_cast<unsigned char>(Text[next]))) next++;
    if (next == Text.size()) tx.Stop();
    const int n = tx.Output(buffer.data());
    if (n <= 0) break;
    audio.Samples.insert(audio.Samples.end(), buffer.begin(), buffer.begin() + n);
    if (tx.DoPostambleYet()) break;  // that call carried the last half pulse
  }
  audio.DataEnd = audio.Samples.size();
  audio.DataPower = ChannelModel::MeanPower(audio.Samples.data() + audio.DataBegin, audio.DataEnd - audio.DataBegin);
  audio.Samples.resize(audio.Samples.size() + TrailingSilence, 0.0);
  return audio;
}

int PresetOliviaReceiver(MFSK_Receiver<double>& Receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                         double CentreHz) {
  Receiver.ToneCount = ToneCount;
  Receiver.BandwidthHz = BandwidthHz;
  Receiver.SearchMargin = 8;
  Receiver.IntegrationDepth = 4;
  Receiver.AcceptThreshold = 3.0;
  Receiver.ModemRate = 8000.0;
  Receiver.InputRate = 8000.0;
  Receiver.CarrierFactor = OliviaCarrierFactor(ToneCount, BandwidthHz, CentreHz);
  Receiver.ReverseOrder = 0;
  const int result = Receiver.Preset();
  if (result == 0) Receiver.Reset();
  return result;
}

std::string DecodeOliviaAudio(MFSK_Receiver<double>& Receiver, const std::vector<double>& Samples,
                              size_t BlockLen, bool Flush) {
  std::string decoded;
  unsigned char c;
  for (size_t pos = 0; pos < Samples.size(); pos += BlockLen) {
    const size_t len = std::min(BlockLen, Samples.size() - pos);
    Receiver.Process(Samples.data() + pos, static_cast<uint32_t>(len));
    while (Receiver.GetChar(c)) decoded.push_back(static_cast<char>(c));
  }
  if (Flush) {
    Receiver.Flush();
    while (Receiver.GetChar(c)) decoded.push_back(static_cast<char>(c));
  }
  return decoded;
}

std::string StripNul(const std::string& Decoded) {
  std::string out;
  for (char c : Decoded)
    if (c != 0) out.push_back(c);
  return out;
}

PayloadMatch MatchPayload(const std::string& Decoded, const std::string& Text) {
  PayloadMatch match;
  const std::string stripped = StripNul(Decoded);
  const size_t at = stripped.find(Text);
  if (at == std::string::npos) return match;
  match.Found = true;
  match.Before = at;
  match.After = stripped.size() - at - Text.size();
  return match;
}

size_t CharacterErrors(const std::string& Decoded, const std::string& Text) {
  // Edit distance of Text against the best-matching stretch of the decoded
  // bytes: row 0 is free (any start), the answer is the best of the last row
  // (any end).
  const std::string d = StripNul(Decoded);
  std::vector<size_t> prev(d.size() + 1, 0), cur(d.size() + 1, 0);
  for (size_t i = 1; i <= Text.size(); i++) {
    cur[0] = i;
    for (size_t j = 1; j <= d.size(); j++) {
      const size_t sub = prev[j - 1] + (Text[i - 1] == d[j - 1] ? 0 : 1);
      cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
    }
    std::swap(prev, cur);
  }
  return *std::min_element(prev.begin(), prev.end());
}

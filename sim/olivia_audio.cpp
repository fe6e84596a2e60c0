/*
 * Makes test audio and scores what a receiver gets out of it. Signals come either straight from an
 * MFSK transmitter or from a complete StationCore, and both ways mark where the data lies and
 * measure the mean power over that stretch alone. DecodeOliviaAudio feeds samples to a receiver
 * that PresetOliviaReceiver has set up, and the decoded text then goes to MatchPayload for an
 * exact search or to CharacterErrors for an error count. Both strip NUL characters first.
 */
#include "sim/olivia_audio.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "mfsk/transmitter.h"
#include "core/station_core.h"
#include "modem/mode_catalogue.h"
#include "modem/olivia_tones.h"
#include "station/audio_format.h"
#include "station/receive_path.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"
#include "sim/channel_model.h"

OliviaAudio MakeOliviaAudio(const std::string& Text, uint32_t ToneCount, uint32_t BandwidthHz,
                            double CentreHz, size_t LeadingSilence, size_t TrailingSilence) {
  OliviaAudio audio;
  MFSK_Transmitter<double> tx;
  tx.ToneCount = ToneCount;
  tx.BandwidthHz = BandwidthHz;
  tx.ModemRate = kStationRate;
  tx.OutputRate = kStationRate;
  PlaceOliviaTransmitter(tx, CentreHz);
  // A setup the transmitter rejects returns the audio with no samples, so callers can test for
  // that.
  if (tx.Preset() < 0) return audio;
  audio.Samples.assign(LeadingSilence, 0.0);
  audio.DataBegin = LeadingSilence;
  std::vector<double> buffer(tx.MaxOutput);
  size_t next = 0;
  tx.Start();
  // The queue holds 1023 characters: keep it topped up as the blocks go out.
  for (;;) {
    while (next < Text.size() && tx.PutChar(static_cast<unsigned char>(Text[next]))) next++;
    // Stop waits until the whole text has been queued, which for a long text takes several rounds.
    // The loop then runs on until the transmitter has sent what it still holds.
    if (next == Text.size()) tx.Stop();
    const int n = tx.Output(buffer.data());
    if (n <= 0) break;
    audio.Samples.insert(audio.Samples.end(), buffer.begin(), buffer.begin() + n);
    if (tx.DoPostambleYet()) break;  // that call carried the last half pulse
  }
  // The end is taken before the trailing silence is added, so that padding does not lower the
  // measured power.
  audio.DataEnd = audio.Samples.size();
  audio.DataPower = ChannelModel::MeanPower(audio.Samples.data() + audio.DataBegin, audio.DataEnd - audio.DataBegin);
  audio.Samples.resize(audio.Samples.size() + TrailingSilence, 0.0);
  return audio;
}

OliviaAudio MakeStationAudio(const std::vector<int32_t>& Codes, unsigned Mode, double CentreHz, size_t LeadingSilence,
                             size_t TrailingSilence, bool WholeFirstBlock) {
  OliviaAudio audio;
  // A station of its own, at the station's default transmit level.
  auto core = std::make_unique<StationCore>(CoreSetup{Mode, CentreHz, ReceiverChoice::Classic});
  TransmitPath& tx = core->transmit_path();
  core->TransmitCodes(Codes, WholeFirstBlock);
  audio.Samples.assign(LeadingSilence, 0.0);
  for (;;) {
    core->GenerateTransmitAudio();
    AudioBlock block;
    // An empty queue straight after generating means that the transmission is over.
    if (!tx.audio.Pop(block)) break;
    for (double x : block) audio.Samples.push_back(CaptureSample(PlaybackSample(x)));
  }
  // Opening markers before the blocks; closing markers and 512 samples of
  // silence after them (the part of it short of a whole block stays
  // unpublished, as in the station).
  const size_t markers = core->MarkerSamples();
  // Staged samples were generated but never published, so they are counted in to place the end
  // correctly. With no leading silence, 1000 marker samples, 10000 made and blocks of 512, the
  // data runs from 1000 to 10000 - 1000 - 512 = 8488.
  const size_t made = audio.Samples.size() - LeadingSilence + static_cast<size_t>(core->StagedSamples());
  audio.DataBegin = LeadingSilence + markers;
  audio.DataEnd = LeadingSilence + made - markers - kSamplesPerBlock;
  audio.DataPower = ChannelModel::MeanPower(audio.Samples.data() + audio.DataBegin, audio.DataEnd - audio.DataBegin);
  audio.Samples.resize(audio.Samples.size() + TrailingSilence, 0.0);
  return audio;
}

OliviaAudio MakeBlockAudio(const std::vector<uint8_t>& Codes, unsigned Mode, double CentreHz, size_t LeadingSilence,
                           size_t TrailingSilence) {
  const ModeInfo* mode = FindMode(Mode);
  if (mode == nullptr) return OliviaAudio();
  // Built from the range and not from a C string, so a code of zero is kept and does not end the
  // text.
  const std::string text(Codes.begin(), Codes.end());
  return MakeOliviaAudio(text, mode->tones, mode->bandwidth_hz, CentreHz, LeadingSilence, TrailingSilence);
}

int PresetOliviaReceiver(MFSK_Receiver<double>& Receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                         double CentreHz) {
  ConfigureOliviaReceiver(Receiver, ToneCount, BandwidthHz, CentreHz);
  const int result = Receiver.Preset();
  // Reset runs only after a successful Preset; on any other result the caller gets the code back
  // and should not decode with this receiver.
  if (result == 0) Receiver.Reset();
  return result;
}

std::string DecodeOliviaAudio(MFSK_Receiver<double>& Receiver, const std::vector<double>& Samples,
                              size_t BlockLen, bool Flush) {
  std::string decoded;
  unsigned char c;
  // BlockLen must be at least 1, as it is what moves pos on. The last block may be short: 1000
  // samples in blocks of 300 go in as 300, 300, 300 and 100.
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

// Finds the first exact occurrence and counts the characters around it after NULs are removed:
// "CQ" in "xxCQ y" gives Before 2 and After 2.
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

// Keeps two rows of the table instead of all of it. For "abc" against "xxabdyy" a free stretch
// costs 1, the wrong last letter; against the whole of B the four surrounding characters count
// too, giving 5.
size_t EditDistance(std::string_view A, std::string_view B, bool AnyStretchOfB) {
  // Row j of the table: the cost of A's first i characters against B's first
  // j. With a free stretch, row 0 costs nothing (any start) and the answer is
  // the best of the last row (any end).
  std::vector<size_t> prev(B.size() + 1, 0), cur(B.size() + 1, 0);
  for (size_t j = 0; j <= B.size(); j++) prev[j] = AnyStretchOfB ? 0 : j;
  for (size_t i = 1; i <= A.size(); i++) {
    // A's characters are never free: leaving out the first i of them costs i in either mode.
    cur[0] = i;
    for (size_t j = 1; j <= B.size(); j++) {
      const size_t sub = prev[j - 1] + (A[i - 1] == B[j - 1] ? 0 : 1);
      cur[j] = std::min({sub, prev[j] + 1, cur[j - 1] + 1});
    }
    std::swap(prev, cur);
  }
  // After the swap the last finished row is in prev. If A is empty, that is still the starting
  // row.
  return AnyStretchOfB ? *std::min_element(prev.begin(), prev.end()) : prev[B.size()];
}

size_t CharacterErrors(const std::string& Decoded, const std::string& Text) {
  // The order of the arguments matters: the sent text must be matched in full, while stray
  // characters decoded before or after it cost nothing. If nothing was decoded, the result is the
  // length of Text.
  return EditDistance(Text, StripNul(Decoded), true);
}

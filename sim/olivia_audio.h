#pragma once
// Olivia audio made and decoded in one process: text through MFSK_Transmitter
// into samples, and samples through MFSK_Receiver back into bytes. Shared by
// the round-trip tests, the benchmarks and the command-line tool; not for the
// real-time paths (it returns std::vector and std::string).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mfsk/receiver.h"

struct OliviaAudio {
  std::vector<double> Samples;  // 8000 samples/s, peak 1.0 per symbol period
  size_t DataBegin = 0;         // first sample of the transmission
  size_t DataEnd = 0;           // one past its last sample
  double DataPower = 0.0;       // mean power over DataBegin..DataEnd
};

// Transmits Text (then NUL padding to the end of its last block) with
// LeadingSilence and TrailingSilence samples of silence around it.
OliviaAudio MakeOliviaAudio(const std::string& Text, uint32_t ToneCount, uint32_t BandwidthHz,
                            double CentreHz, size_t LeadingSilence = 0, size_t TrailingSilence = 0);

// The audio the station's own transmit path makes for Codes (what the link
// puts on the transmit ring for a message; -3 is added here), pulled as the
// playback thread pulls it and passed through the 16-bit samples played and
// captured: opening marker tones, the blocks (the first code alone in the
// first block, as the modem hands the transmitter one code per symbol
// period), closing marker tones, silence. DataBegin and DataEnd bound the
// blocks. For the receivers that acquire on a frame's start.
// With WholeFirstBlock the first block carries a whole block of codes, as a
// confirmation frame's does (frame/frame_format.h).
OliviaAudio MakeStationAudio(const std::vector<int32_t>& Codes, unsigned Mode, double CentreHz,
                             size_t LeadingSilence = 0, size_t TrailingSilence = 0, bool WholeFirstBlock = false);

// The audio of another transmitter that sends Codes as they stand: fed to the
// MFSK transmitter before its first block, so that code i is character i % bits
// of block i / bits (bits = log2 of the mode's tones), the last block filled with
// NUL; no marker tones, peak 1.0 per symbol period. A frame may then start at any
// place of a block, after idle blocks or other text. DataBegin and DataEnd bound
// the blocks.
OliviaAudio MakeBlockAudio(const std::vector<uint8_t>& Codes, unsigned Mode, double CentreHz,
                           size_t LeadingSilence = 0, size_t TrailingSilence = 0);

// Sets the receiver up for the mode as the Olivia modem sets up its own, then
// Preset and Reset. Returns its Preset result.
int PresetOliviaReceiver(MFSK_Receiver<double>& Receiver, uint32_t ToneCount, uint32_t BandwidthHz,
                         double CentreHz);

// Feeds Samples in blocks of BlockLen, then Flush; returns every character
// that came out, NULs included.
std::string DecodeOliviaAudio(MFSK_Receiver<double>& Receiver, const std::vector<double>& Samples,
                              size_t BlockLen = 512, bool Flush = true);

// The decoded bytes without NUL (the idle and padding character).
std::string StripNul(const std::string& Decoded);

// Where Text appears in the NUL-stripped decoded bytes, and how many other
// characters come before and after it. The receiver emits the decode made
// IntegrationDepth - 1 block periods back, so the first accepted decision of a
// transmission can carry the block just before it (noise, or the pre-echo of
// the noise limiter), and the last one the block after: up to one block of
// such characters (SymbolBits of them) at each end is expected.
struct PayloadMatch {
  bool Found = false;
  size_t Before = 0;
  size_t After = 0;
};
PayloadMatch MatchPayload(const std::string& Decoded, const std::string& Text);

// Character errors of Decoded against Text: the least number of substituted,
// lost and inserted characters that turns Text into some stretch of the
// NUL-stripped Decoded (what comes before and after the message is not counted).
size_t CharacterErrors(const std::string& Decoded, const std::string& Text);

// The least number of substituted, lost and inserted characters that turns A
// into B or, with AnyStretchOfB, into some stretch of B.
size_t EditDistance(std::string_view A, std::string_view B, bool AnyStretchOfB = false);

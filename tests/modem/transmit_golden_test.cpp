// Golden digests of the audio the station plays at the usual 1500 Hz centre: a frame
// through the Olivia modem's transmit path, as the playback thread pulls it, folded
// sample by sample (the 16-bit values played) into one digest per mode. Stations on
// the air rely on this signal: a change that moves a single sample of it shows here.
//
// The digests were recorded from the transmit path as it stood before the tones could
// be placed between the modulator's grid points.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "modem/mode_catalogue.h"
#include "station/audio_format.h"
#include "station/receive_path.h"
#include "station/transmit_path.h"

namespace {

// A frame as the link queues it: start marker, a text with an 8-bit code (escaped by
// the modem), end marker, check digits.
std::vector<int32_t> FrameCodes() {
  std::vector<int32_t> codes = {22, 15, 15, 15, 15};
  for (const char c : "CQ de R1ABC 599 73") {
    if (c != 0) codes.push_back(static_cast<unsigned char>(c));
  }
  codes.push_back(200);
  codes.push_back(22);
  for (const char c : "1A2F") {
    if (c != 0) codes.push_back(c);
  }
  return codes;
}

// FNV-1a over the played samples and their count.
uint64_t PlayedDigest(unsigned mode, double centre_hz) {
  auto tx = std::make_unique<TransmitPath>();
  auto rx = std::make_unique<ReceivePath>();
  ModemParameters parameters;
  std::unique_ptr<Modem> modem = MakeModem(ModemSetup{mode, centre_hz, ReceiverKind::Classic}, *tx, *rx, parameters);
  for (const int32_t c : FrameCodes()) tx->codes.Push(c);
  tx->codes.Push(kEndOfTransmission);
  modem->Start(-3.0);
  tx->running.store(1);
  uint64_t hash = 0xCBF29CE484222325ULL;
  uint64_t count = 0;
  for (int guard = 0; guard < 1000000; ++guard) {
    while (tx->audio.Empty() && tx->running.load()) modem->TransmitStep();
    AudioBlock block;
    if (!tx->audio.Pop(block)) break;
    for (const double x : block) {
      const auto s = static_cast<uint16_t>(PlaybackSample(x));
      for (const uint8_t byte : {static_cast<uint8_t>(s & 0xFF), static_cast<uint8_t>(s >> 8)}) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
      }
      ++count;
    }
  }
  return hash ^ count;
}

TEST(TransmitGolden, EveryModeAt1500HzPlaysTheRecordedSamples) {
  struct Case {
    unsigned mode;
    uint64_t digest;
  };
  const Case cases[] = {
      {93, 0xd66c9ceeabb05207ULL}, {94, 0xae40a863dc02a54eULL}, {95, 0x5e5dec8368357e91ULL},
      {96, 0xfb45f033438692daULL}, {97, 0x3c59ba026957ab11ULL}, {98, 0x1327993a8ceee8a6ULL},
      {99, 0x2ac39039634336d4ULL}, {100, 0x27d2a6639939a669ULL}, {101, 0x60561a1285cb3060ULL},
      {102, 0x4a1c592664a2e0baULL}, {103, 0x2f8b906a4ddef4a2ULL}, {104, 0x8f0fb4d6832a0b7fULL},
      {105, 0xa55c7cd5a016181fULL}, {106, 0xca415542b86ddab3ULL}, {107, 0x6eb13b3cc6aa143bULL},
      {108, 0xafe1cc1cbb8515cbULL}, {109, 0x512e81a8d8cb47a9ULL}, {110, 0x2c36659478bb0f9eULL},
      {111, 0xf6ff6a4f0e502d55ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlayedDigest(c.mode, 1500.0), c.digest) << "mode " << c.mode << std::hex << " digest 0x"
                                                      << PlayedDigest(c.mode, 1500.0);
  }
}

}  // namespace

// The waveform audio backend against a sound server with a loopback (Wine's sound
// driver and a private PulseAudio server, tests run through scripts/with-pulse.sh):
// device lists, refusals, and a pattern played on the output coming back on the input
// sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sound.h"

namespace {

using namespace platform;

constexpr SoundFormat kStation{8000, 1, 512};

TEST(SoundWin32, DevicesAreListedAndBadRequestsRefused) {
  EXPECT_FALSE(ListSoundDevices(SoundDirection::Input).empty());
  const auto outputs = ListSoundDevices(SoundDirection::Output);
  ASSERT_FALSE(outputs.empty());
  SoundOpenError why = SoundOpenError::None;
  EXPECT_EQ(SoundStream::Open(SoundDirection::Output, static_cast<int>(outputs.size()), kStation, &why), nullptr);
  EXPECT_EQ(why, SoundOpenError::NoSuchDevice);
  EXPECT_EQ(SoundStream::Open(SoundDirection::Output, -2, kStation, &why), nullptr);
  EXPECT_EQ(why, SoundOpenError::Refused);
  EXPECT_EQ(SoundStream::Open(SoundDirection::Input, kDefaultSoundDevice, SoundFormat{8000, 1, 0}, &why), nullptr);
  EXPECT_EQ(why, SoundOpenError::Refused);
  auto out = SoundStream::Open(SoundDirection::Output, kDefaultSoundDevice, kStation, &why);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(why, SoundOpenError::None);
  std::vector<std::int16_t> block(512);
  EXPECT_EQ(out->Read(block), -1);  // wrong direction
}

TEST(SoundWin32, WhatIsPlayedComesBackSampleForSample) {
  auto in = SoundStream::Open(SoundDirection::Input, kDefaultSoundDevice, kStation);
  auto out = SoundStream::Open(SoundDirection::Output, kDefaultSoundDevice, kStation);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Ten blocks of a pattern no silence or rounding could make, between silence.
  std::vector<std::int16_t> pattern(10 * 512);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 60001) - 30000);
  std::vector<std::int16_t> silence(512, 0);
  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> block(512);
  for (int b = 0; b < 40; ++b) {
    if (b < 4 || b >= 14) {
      ASSERT_EQ(out->Write(silence), 0);
    } else {
      ASSERT_EQ(out->Write(std::span<const std::int16_t>(pattern).subspan(static_cast<std::size_t>(b - 4) * 512, 512)), 0);
    }
    ASSERT_EQ(in->Read(block), 0);
    heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_EQ(out->Drain(), 0);
  const auto found = std::search(heard.begin(), heard.end(), pattern.begin(), pattern.end());
  EXPECT_NE(found, heard.end()) << "the pattern did not come back whole";
}

}  // namespace

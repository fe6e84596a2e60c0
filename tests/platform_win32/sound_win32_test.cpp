// The waveform audio backend against a sound server with a loopback (Wine's sound
// driver and a private PulseAudio server, tests run through scripts/with-pulse.sh):
// device lists, refusals, and a pattern played on the output coming back on the input
// sample for sample. VESKOR_LOOPBACK_BLOCKS sets the pattern's length in 64 ms blocks
// (10 by default) and VESKOR_LOOPBACK_DUMP names a file (a Windows path) for what was
// heard, to measure gaps over a long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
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
  // A pattern no silence or rounding could make, between silence, written by a thread
  // of its own as the playback thread does (the blocking write paces it) while this
  // thread reads.
  const char* blocks_env = std::getenv("VESKOR_LOOPBACK_BLOCKS");
  const std::size_t blocks = blocks_env != nullptr ? std::strtoul(blocks_env, nullptr, 10) : 10;
  std::vector<std::int16_t> pattern(blocks * 512);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 60001) - 30000);
  std::vector<std::int16_t> played(4 * 512, 0);
  played.insert(played.end(), pattern.begin(), pattern.end());
  played.resize(played.size() + 20 * 512, 0);
  std::atomic<bool> written{true};
  std::thread writer([&] {
    for (std::size_t at = 0; at < played.size(); at += 512)
      if (out->Write(std::span<const std::int16_t>(played).subspan(at, 512)) != 0) written.store(false);
    if (out->Drain() != 0) written.store(false);
  });
  std::vector<std::int16_t> heard;
  std::vector<std::int16_t> block(512);
  bool read_ok = true;
  for (std::size_t b = 0; b < played.size() / 512 && read_ok; ++b) {
    read_ok = in->Read(block) == 0;
    heard.insert(heard.end(), block.begin(), block.end());
  }
  writer.join();
  EXPECT_TRUE(read_ok);
  EXPECT_TRUE(written.load());
  if (std::getenv("VESKOR_LOOPBACK_DUMP") != nullptr) {
    std::FILE* f = std::fopen(std::getenv("VESKOR_LOOPBACK_DUMP"), "wb");
    std::fwrite(heard.data(), sizeof heard[0], heard.size(), f);
    std::fclose(f);
  }
  const auto found = std::search(heard.begin(), heard.end(), pattern.begin(), pattern.end());
  EXPECT_NE(found, heard.end()) << "the pattern did not come back whole";
}

}  // namespace

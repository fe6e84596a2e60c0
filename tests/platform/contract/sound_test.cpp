// The contract of platform/sound.h on every backend, against a sound server with a
// loopback (scripts/with-pulse.sh: the default output "Loopback", whose monitor is the
// default input): what is played comes back sample for sample, devices by position, and
// requests no device could take refused with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "platform/sound.h"

namespace {

using namespace platform;
using Block = std::vector<std::int16_t>;

constexpr int kBlock = 512;
constexpr SoundFormat kStation{8000, 1, kBlock};  // the station's format: mono, 512-sample blocks

// Every sound call here must finish: a hang ends the whole run with a message.
template <class F>
auto Within(int seconds, F&& f) {
  auto task = std::async(std::launch::async, std::forward<F>(f));
  if (task.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "sound call still blocked after %d s\n", seconds);
    std::fflush(stderr);
    std::_Exit(3);
  }
  return task.get();
}

TEST(Sound, OpensTheDefaultOrAPositionAndRefusesBadRequestsSayingWhy) {
  const auto outputs = Within(10, [] { return ListSoundDevices(SoundDirection::Output); });
  const auto inputs = Within(10, [] { return ListSoundDevices(SoundDirection::Input); });
  ASSERT_FALSE(outputs.empty());
  ASSERT_FALSE(inputs.empty());
  struct Case {
    SoundDirection direction;
    int device;
    SoundOpenError why;
  };
  const int out_count = static_cast<int>(outputs.size());
  const int in_count = static_cast<int>(inputs.size());
  for (const Case& c : {Case{SoundDirection::Output, -1, SoundOpenError::None},
                        Case{SoundDirection::Output, 0, SoundOpenError::None},
                        Case{SoundDirection::Output, out_count - 1, SoundOpenError::None},
                        Case{SoundDirection::Output, out_count, SoundOpenError::NoSuchDevice},
                        Case{SoundDirection::Output, -2, SoundOpenError::Refused},
                        Case{SoundDirection::Input, -1, SoundOpenError::None},
                        Case{SoundDirection::Input, in_count - 1, SoundOpenError::None},
                        Case{SoundDirection::Input, 999, SoundOpenError::NoSuchDevice},
                        Case{SoundDirection::Input, -2, SoundOpenError::Refused}}) {
    SoundOpenError why = SoundOpenError::Refused;
    const bool opened = Within(10, [&] { return SoundStream::Open(c.direction, c.device, kStation, &why) != nullptr; });
    EXPECT_EQ(opened, c.why == SoundOpenError::None) << c.device;
    EXPECT_EQ(why, c.why) << (c.direction == SoundDirection::Input ? "input " : "output ") << c.device;
  }
  // A stream only moves sound its own way.
  auto out = SoundStream::Open(SoundDirection::Output, kDefaultSoundDevice, kStation);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->direction(), SoundDirection::Output);
  Block block(kBlock);
  EXPECT_EQ(out->Read(block), -1);
  auto in = SoundStream::Open(SoundDirection::Input, kDefaultSoundDevice, kStation);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->Write(block), -1);
  EXPECT_EQ(in->Drain(), -1);
  // Formats no device could take are refused before the server is asked.
  for (const SoundFormat& f : {SoundFormat{0, 1, kBlock}, SoundFormat{999, 1, kBlock}, SoundFormat{192001, 1, kBlock},
                               SoundFormat{8000, 0, kBlock}, SoundFormat{8000, 9, kBlock}, SoundFormat{8000, 1, 0},
                               SoundFormat{8000, 1, 65537}}) {
    SoundOpenError why = SoundOpenError::None;
    EXPECT_EQ(SoundStream::Open(SoundDirection::Output, -1, f, &why), nullptr) << f.rate << " " << f.channels << " " << f.block;
    EXPECT_EQ(why, SoundOpenError::Refused);
  }
}

// Every device opens by its id, wherever it is in the list; an id the list does not
// hold opens nothing (not the default in its place); the empty id is the default.
TEST(Sound, OpensADeviceByItsIdAndNothingForAnIdNotListed) {
  for (const SoundDirection direction : {SoundDirection::Output, SoundDirection::Input}) {
    const auto devices = Within(10, [direction] { return ListSoundDeviceIds(direction); });
    const auto names = Within(10, [direction] { return ListSoundDevices(direction); });
    ASSERT_FALSE(devices.empty());
    ASSERT_EQ(devices.size(), names.size());
    for (std::size_t k = 0; k < devices.size(); ++k) {
      EXPECT_FALSE(devices[k].id.empty());
      EXPECT_EQ(devices[k].description, names[k]);
      for (std::size_t j = 0; j < k; ++j) EXPECT_NE(devices[j].id, devices[k].id) << "ids must name one device";
      SoundOpenError why = SoundOpenError::Refused;
      EXPECT_NE(Within(10, [&] { return SoundStream::OpenById(direction, devices[k].id, kStation, &why); }), nullptr)
          << devices[k].id;
      EXPECT_EQ(why, SoundOpenError::None);
    }
    SoundOpenError why = SoundOpenError::None;
    EXPECT_EQ(Within(10, [&] { return SoundStream::OpenById(direction, "no such device 5", kStation, &why); }), nullptr);
    EXPECT_EQ(why, SoundOpenError::NoSuchDevice);
    EXPECT_NE(Within(10, [&] { return SoundStream::OpenById(direction, "", kStation, &why); }), nullptr);
    EXPECT_EQ(why, SoundOpenError::None);
    EXPECT_EQ(SoundStream::OpenById(direction, "", SoundFormat{8000, 0, kBlock}, &why), nullptr);
    EXPECT_EQ(why, SoundOpenError::Refused);
  }
  // Devices that share a name get ids of their own, in list order.
  std::vector<SoundDevice> same = {{"USB Audio", "a"}, {"Speakers", "b"}, {"USB Audio", "c"}, {"USB Audio", "d"}};
  MakeSoundDeviceIdsUnique(same);
  EXPECT_EQ(same[0].id, "USB Audio");
  EXPECT_EQ(same[1].id, "Speakers");
  EXPECT_EQ(same[2].id, "USB Audio #2");
  EXPECT_EQ(same[3].id, "USB Audio #3");
}

TEST(Sound, WhatIsPlayedComesBackSampleForSampleAfterSilence) {
  auto in = SoundStream::Open(SoundDirection::Input, kDefaultSoundDevice, kStation);
  auto out = SoundStream::Open(SoundDirection::Output, kDefaultSoundDevice, kStation);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // A pattern no silence or rounding could make, between silence, written by a thread
  // of its own as the playback thread does (the blocking write paces it) while this
  // thread reads.
  const char* blocks_env = std::getenv("VESKOR_LOOPBACK_BLOCKS");
  const std::size_t blocks = blocks_env != nullptr ? std::strtoul(blocks_env, nullptr, 10) : 10;
  Block pattern(blocks * kBlock);
  for (std::size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919) % 60001) - 30000);
  Block played(4 * kBlock, 0);
  played.insert(played.end(), pattern.begin(), pattern.end());
  played.resize(played.size() + 20 * kBlock, 0);
  std::atomic<bool> written{true};
  std::thread writer([&] {
    for (std::size_t at = 0; at < played.size(); at += kBlock)
      if (out->Write(std::span<const std::int16_t>(played).subspan(at, kBlock)) != 0) written.store(false);
    if (out->Drain() != 0) written.store(false);
  });
  Block heard;
  Block block(kBlock);
  bool read_ok = true;
  Within(60, [&] {
    for (std::size_t b = 0; b < played.size() / kBlock && read_ok; ++b) {
      read_ok = in->Read(block) == 0;
      heard.insert(heard.end(), block.begin(), block.end());
    }
    return 0;
  });
  writer.join();
  EXPECT_TRUE(read_ok);
  EXPECT_TRUE(written.load());
  if (std::getenv("VESKOR_LOOPBACK_DUMP") != nullptr) {
    std::FILE* f = std::fopen(std::getenv("VESKOR_LOOPBACK_DUMP"), "wb");
    std::fwrite(heard.data(), sizeof heard[0], heard.size(), f);
    std::fclose(f);
  }
  const auto found = std::search(heard.begin(), heard.end(), pattern.begin(), pattern.end());
  ASSERT_NE(found, heard.end()) << "the pattern did not come back whole";
  // Silence before it: nothing of the server's own.
  EXPECT_TRUE(std::all_of(heard.begin(), found, [](std::int16_t s) { return s == 0; }));
}

}  // namespace

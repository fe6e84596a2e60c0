#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "station/ring.h"
#include "station/station.h"

using CodeRing = Ring<int32_t, 10000>;

TEST(Ring, IndexWrapsAfterLastSlotAndCountsModuloSize) {
  CodeRing r;
  EXPECT_EQ(CodeRing::Next(9998), 9999);
  EXPECT_EQ(CodeRing::Next(9999), 0);
  EXPECT_TRUE(r.Empty());
  EXPECT_EQ(r.Waiting(), 0);
  r.save = 9998;
  r.load = 9998;
  r.Push(1);
  r.Push(2);
  r.Push(3);
  EXPECT_EQ(r.save.load(), 1);
  EXPECT_EQ(r.Waiting(), 3);
  int32_t v = -7;
  std::vector<int32_t> got;
  while (r.Pop(v)) got.push_back(v);
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FALSE(r.Pop(v));
  EXPECT_EQ(v, 3);  // untouched when empty
}

TEST(Ring, WholeRingAheadReadsEmpty) {
  Ring<int32_t, 4> r;
  for (int i = 0; i < 3; ++i) r.Push(i);
  EXPECT_EQ(r.Waiting(), 3);
  r.Push(3);  // no full test: the writer catches up with the reader
  EXPECT_TRUE(r.Empty());
}

// One producer and one consumer on real threads: every value arrives once, in
// order. Run under ThreadSanitizer this also proves the publishing discipline.
TEST(Ring, TwoThreadsPassEveryValueInOrder) {
  Ring<int32_t, 64> r;
  constexpr int kCount = 200000;
  std::thread writer([&] {
    for (int i = 0; i < kCount; ++i) {
      while (r.Waiting() >= 63) std::this_thread::yield();
      r.Push(i);
    }
  });
  int expected = 0;
  int32_t v = 0;
  while (expected < kCount) {
    if (r.Pop(v)) {
      ASSERT_EQ(v, expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
}

TEST(Station, StartsWithDefaultSettingsAndNamedIndices) {
  Station s;
  EXPECT_EQ(s.settings_record[0].load(), 501);
  EXPECT_EQ(s.settings_record[1].load(), 401);
  EXPECT_EQ(s.settings_record[2].load(), INT32_MIN);
  EXPECT_EQ(s.settings_record[7].load(), 0);
  s.transmit_codes.Push(22);
  EXPECT_EQ(s.transmit_codes.save.load(), 1);
  EXPECT_EQ(s.transmit_codes.load.load(), 0);
  EXPECT_EQ(s.input_device.load(), -1);
}

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "station/ring.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"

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

// The pieces of a station start empty, and its settings at the program's defaults; a
// reader keeps the snapshot it took while a new one is published.
TEST(StationPieces, StartEmptyWithDefaultSettings) {
  TransmitPath tx;
  EXPECT_EQ(tx.running.load(), 0);
  tx.codes.Push(22);
  EXPECT_EQ(tx.codes.save.load(), 1);
  EXPECT_EQ(tx.codes.load.load(), 0);
  EXPECT_TRUE(tx.audio.Empty());

  SettingsBoard board;
  const std::shared_ptr<const StationSettings> first = board.Latest();
  EXPECT_EQ(first->mode_number, 102u);
  EXPECT_EQ(first->centre_hz, 1500.0);
  EXPECT_EQ(first->tx_level_db, -3.0);
  EXPECT_EQ(first->input_device, -1);
  EXPECT_EQ(first->output_device, -1);
  const uint32_t version = board.Version();
  StationSettings next = *first;
  next.centre_hz = 1000.0;
  board.Publish(next);
  EXPECT_NE(board.Version(), version);
  EXPECT_EQ(board.Latest()->centre_hz, 1000.0);
  EXPECT_EQ(first->centre_hz, 1500.0);
}

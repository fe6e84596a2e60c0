/*
 * Checks how the array and container templates behave at their limits: first use, resizing,
 * filling up, wrapping round and requests too large to serve. For the FIFO and the circular buffer
 * the caller sets the size fields and then calls Preset to allocate, while Seq grows through
 * EnsureSpace. Allocating calls return 0 on success, and a failed one has to leave a null pointer
 * behind, not the earlier storage. The tests read the public fields directly to see that state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mfsk/arrays.h"
#include "mfsk/circular_buffer.h"
#include "mfsk/fifo.h"
#include "mfsk/lowpass3_filter.h"
#include "mfsk/seq.h"

namespace {

// Counts live instances, to see ReallocArray construct and destroy elements.
struct Counted {
  // Shared by the tests that use Counted, so each has to destroy what it made or the absolute
  // counts below no longer hold.
  static inline int Live = 0;
  int Mark = 7;
  Counted() { Live++; }
  ~Counted() { Live--; }
};

}  // namespace

TEST(ReallocArray, ConstructsAndDestroysClassElements) {
  // The pointer must start null, because ReallocArray releases whatever array it finds there.
  Counted* Arr = nullptr;
  ASSERT_EQ(ReallocArray(&Arr, 5), 0);
  EXPECT_EQ(Counted::Live, 5);
  EXPECT_EQ(Arr[4].Mark, 7);
  ASSERT_EQ(ReallocArray(&Arr, 3), 0);  // old five destroyed first
  EXPECT_EQ(Counted::Live, 3);
  delete[] Arr;
  EXPECT_EQ(Counted::Live, 0);

  CircularBuffer<unsigned long long>* Rings = nullptr;
  ASSERT_EQ(ReallocArray(&Rings, 4), 0);
  for (int Idx = 0; Idx < 4; Idx++) {
    EXPECT_EQ(Rings[Idx].Cells, nullptr);
    EXPECT_EQ(Rings[Idx].RowWidth, 1u);
    EXPECT_EQ(Rings[Idx].CellCount, 0u);
  }
  // Only element 1 gets cells, 3 rows of the default width 1, so deleting the array meets both
  // allocated and null elements.
  Rings[1].RowCount = 3;
  ASSERT_EQ(Rings[1].Preset(), 0);
  ASSERT_EQ(ReallocArray(&Rings, 2), 0);  // the preset element's cells go with it (ASan: no leak)
  delete[] Rings;
}

TEST(ReallocArray, ByteSizeBeyond32BitsFailsAndReleasesTheOldArray) {
  double* Arr = nullptr;
  ASSERT_EQ(ReallocArray(&Arr, 16), 0);
  ASSERT_NE(Arr, nullptr);
  // In 32 bits this byte count, 2^32 + 8, would shrink to 8 and a tiny allocation would pass for
  // success.
  EXPECT_NE(ReallocArray(&Arr, (size_t(1) << 29) + 1), 0);  // 4 GiB + 8 bytes
  EXPECT_EQ(Arr, nullptr);

  Counted* Objs = nullptr;
  ASSERT_EQ(ReallocArray(&Objs, 2), 0);
  EXPECT_NE(ReallocArray(&Objs, SIZE_MAX / 2), 0);  // count * size would wrap
  EXPECT_EQ(Objs, nullptr);
  EXPECT_EQ(Counted::Live, 0);

  uint8_t* Bytes = nullptr;
  ASSERT_EQ(ReallocArray(&Bytes, 0), 0);  // an empty array is still an array
  delete[] Bytes;
}

TEST(ClearArray, WritesPositiveZero) {
  std::vector<double> Vals(9, -1.0);
  ClearArray(Vals.data(), 8);
  for (int Idx = 0; Idx < 8; Idx++) {
    EXPECT_EQ(Vals[Idx], 0.0);
    // 0.0 == -0.0 holds, so only the sign bit tells the two zeros apart.
    EXPECT_FALSE(std::signbit(Vals[Idx]));
  }
  EXPECT_EQ(Vals[8], -1.0);
}

TEST(FIFO, HoldsOneLessThanItsSlotsInOrder) {
  FIFO<unsigned char> Queue;
  EXPECT_EQ(Queue.Slots, nullptr);
  Queue.SlotCount = 1024;
  ASSERT_EQ(Queue.Preset(), 0);
  // The factor 7 is odd, so the byte values run through all 256 before repeating and a lost or
  // swapped byte shows; Idx 37 gives 259, stored as 3.
  for (int Idx = 0; Idx < 1023; Idx++) ASSERT_EQ(Queue.Write(static_cast<unsigned char>(Idx * 7)), 1) << Idx;
  EXPECT_EQ(Queue.ReadReady(), 1023);
  EXPECT_EQ(Queue.Write(static_cast<unsigned char>(99)), 0);  // full: dropped
  EXPECT_EQ(Queue.ReadReady(), 1023);
  unsigned char Byte = 0;
  for (int Idx = 0; Idx < 1023; Idx++) {
    ASSERT_EQ(Queue.Read(Byte), 1);
    ASSERT_EQ(Byte, static_cast<unsigned char>(Idx * 7)) << Idx;
  }
  EXPECT_TRUE(Queue.Empty());
  EXPECT_EQ(Queue.ReadReady(), 0);
  Byte = 0xA5;
  EXPECT_EQ(Queue.Read(Byte), 0);
  EXPECT_EQ(Byte, 0xA5);  // untouched when empty
}

TEST(FIFO, ReadReadyCountsAcrossTheWrap) {
  FIFO<unsigned char> Queue;
  Queue.SlotCount = 10;
  ASSERT_EQ(Queue.Preset(), 0);
  unsigned char Byte = 0;
  for (int Idx = 0; Idx < 8; Idx++) Queue.Write(static_cast<unsigned char>(Idx));
  for (int Idx = 0; Idx < 6; Idx++) Queue.Read(Byte);
  // Eight writes and six reads leave the positions at 8 and 6. Five more writes take the write
  // position to 13 - 10 = 3, behind the reader, so the count is 3 - 6 + 10 = 7.
  for (int Idx = 8; Idx < 13; Idx++) ASSERT_EQ(Queue.Write(static_cast<unsigned char>(Idx)), 1);
  ASSERT_LT(Queue.WritePos, Queue.ReadPos);
  EXPECT_EQ(Queue.ReadReady(), 7);
  for (int Expect = 6; Expect < 13; Expect++) {
    ASSERT_EQ(Queue.Read(Byte), 1);
    EXPECT_EQ(Byte, Expect);
  }
  EXPECT_EQ(Queue.ReadReady(), 0);

  Queue.Write(static_cast<unsigned char>(1));
  Queue.Reset();
  EXPECT_TRUE(Queue.Empty());
  Queue.Free();
  EXPECT_EQ(Queue.Slots, nullptr);
  EXPECT_EQ(Queue.SlotCount, 0u);
}

TEST(CircularBuffer, RowsOf17By4) {
  CircularBuffer<unsigned long long> Ring;
  Ring.RowWidth = 17;
  Ring.RowCount = 4;
  ASSERT_EQ(Ring.Preset(), 0);
  EXPECT_EQ(Ring.CellCount, 68u);
  EXPECT_EQ(Ring.AbsPtr(3) - Ring.Cells, 51);
  EXPECT_EQ(Ring.CurrentRow, 0u);
  // Row offsets run 17, 34, 51 and then 0, as the fourth step wraps to the first row.
  for (int Step = 1; Step <= 4; Step++) {
    Ring += 1;
    EXPECT_EQ(Ring.CurrPtr() - Ring.Cells, 17 * (Step % 4));
  }
  EXPECT_EQ(Ring.CurrentRow, 0u);
  Ring.Set(5ULL);
  Ring.CurrPtr()[0] = 1;
  Ring.Clear();
  for (uint32_t Idx = 0; Idx < Ring.CellCount; Idx++) ASSERT_EQ(Ring.Cells[Idx], 0ULL);
  Ring += 3;
  Ring.Reset();
  EXPECT_EQ(Ring.CurrentRow, 0u);
}

TEST(CircularBuffer, ClearZeroesFilterCells) {
  CircularBuffer<LowPass3_Filter<double> > Trackers;
  Trackers.RowWidth = 3;
  Trackers.RowCount = 2;
  ASSERT_EQ(Trackers.Preset(), 0);
  Trackers.Clear();
  for (uint32_t Idx = 0; Idx < Trackers.CellCount; Idx++) {
    EXPECT_EQ(Trackers.Cells[Idx].Stage1, 0.0);
    EXPECT_EQ(Trackers.Cells[Idx].Stage2, 0.0);
    EXPECT_EQ(Trackers.Cells[Idx].Stage3, 0.0);
  }
}

TEST(CircularBuffer, ImpossibleSizeFailsAndReleasesStorage) {
  CircularBuffer<unsigned long long> Ring;
  Ring.RowWidth = 8;
  Ring.RowCount = 8;
  ASSERT_EQ(Ring.Preset(), 0);
  // The product 2^32 is 0 in 32 bits, so a size computed in that width would look like an empty
  // ring and not like an impossible one.
  Ring.RowWidth = 1u << 16;
  Ring.RowCount = 1u << 16;  // 2^32 cells, 32 GiB
  EXPECT_EQ(Ring.Preset(), -1);
  EXPECT_EQ(Ring.Cells, nullptr);
  EXPECT_EQ(Ring.CellCount, 0u);
}

TEST(Seq, GrowthKeepsElementsAndSmallerRequestsChangeNothing) {
  Seq<double> Samples;
  EXPECT_EQ(Samples.Items, nullptr);
  ASSERT_EQ(Samples.EnsureSpace(4), 0);
  for (int Idx = 0; Idx < 4; Idx++) *Samples[Idx] = Idx + 0.5;
  // Writing through the pointers from operator[] does not change Length; the caller keeps it.
  Samples.Length = 4;
  double* Before = Samples.Items;
  ASSERT_EQ(Samples.EnsureSpace(3), 0);
  EXPECT_EQ(Samples.Items, Before);
  EXPECT_EQ(Samples.Capacity, 4u);
  ASSERT_EQ(Samples.EnsureSpace(1000), 0);
  EXPECT_EQ(Samples.Capacity, 1000u);
  EXPECT_EQ(Samples.Length, 4u);
  for (int Idx = 0; Idx < 4; Idx++) EXPECT_EQ(*Samples[Idx], Idx + 0.5);
  Samples.Clear();
  EXPECT_EQ(Samples.Length, 0u);
  EXPECT_EQ(Samples.Capacity, 1000u);
}

TEST(Seq, DeleteMovesTheTailDown) {
  Seq<double> Samples;
  ASSERT_EQ(Samples.EnsureSpace(10), 0);
  auto Fill = [&] {
    for (int Idx = 0; Idx < 10; Idx++) *Samples[Idx] = Idx;
    Samples.Length = 10;
  };
  Fill();
  Samples.Delete(0, 10);
  EXPECT_EQ(Samples.Length, 0u);
  EXPECT_EQ(*Samples[0], 0.0);  // nothing moved

  Fill();
  // Elements 3 to 9 move to slots 0 to 6. The ranges overlap, so a copy running from the top end
  // down would overwrite values not yet moved.
  Samples.Delete(0, 3);
  ASSERT_EQ(Samples.Length, 7u);
  for (int Idx = 0; Idx < 7; Idx++) EXPECT_EQ(*Samples[Idx], Idx + 3);

  Fill();
  Samples.Delete(2, 7);  // overlapping ranges
  ASSERT_EQ(Samples.Length, 3u);
  EXPECT_EQ(*Samples[0], 0.0);
  EXPECT_EQ(*Samples[1], 1.0);
  EXPECT_EQ(*Samples[2], 9.0);
}

TEST(Seq, FailedGrowthLeavesNoStorage) {
  Seq<double> Samples;
  ASSERT_EQ(Samples.EnsureSpace(8), 0);
  Samples.Length = 8;
  // Failure also loses the eight old elements, so a caller cannot go on with the earlier contents.
  EXPECT_EQ(Samples.EnsureSpace(size_t(1) << 30), -1);  // 8 GiB
  EXPECT_EQ(Samples.Items, nullptr);
  EXPECT_EQ(Samples.Length, 0u);
  EXPECT_EQ(Samples.Capacity, 0u);
  ASSERT_EQ(Samples.EnsureSpace(2), 0);  // usable again
}

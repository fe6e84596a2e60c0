#include "station/receiver_reading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ReceiverReading, UnknownUntilPublishedAndAfterClear) {
  ReceiverReading r;
  EXPECT_FALSE(r.Load().known());
  r.Publish(-3.5, 12.0);
  EXPECT_TRUE(r.Load().known());
  EXPECT_EQ(r.Load().frequency_offset_hz, -3.5);
  EXPECT_EQ(r.Load().snr, 12.0);
  r.Clear();
  EXPECT_FALSE(r.Load().known());
}

// The writer publishes pairs (k, -k); a reader on another thread must never
// see the offset of one decision with the SNR of another. Run under
// ThreadSanitizer this also proves the publishing discipline.
TEST(ReceiverReading, TwoThreadsNeverSeeATornPair) {
  ReceiverReading r;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int k = 1; k <= 200000; ++k) r.Publish(k, -k);
    done.store(true);
  });
  long reads = 0;
  while (!done.load() || reads == 0) {
    const ReceiverState s = r.Load();
    if (s.known()) {
      ASSERT_EQ(s.snr, -s.frequency_offset_hz);
    }
    ++reads;
  }
  writer.join();
  EXPECT_EQ(r.Load().frequency_offset_hz, 200000.0);
}

}  // namespace

#pragma once
// Single-ended queue of bytes (or other small values) in a ring of slots.
// One owner, one thread; no bounds checks beyond the full/empty tests.
#include <cstdint>

#include "mfsk/arrays.h"

template <class Type>
class FIFO {
 public:
  // --- parameter ---
  uint32_t SlotCount;  // slots in the ring; holds at most SlotCount - 1 values
  // --- running state ---
  uint32_t ReadPos;   // slot of the oldest value, 0..SlotCount-1
  uint32_t WritePos;  // slot the next value goes to, 0..SlotCount-1
  // --- storage ---
  Type* Slots;  // SlotCount values, null before Preset

  FIFO() { Init(); }
  ~FIFO() { Free(); }
  FIFO(const FIFO&) = delete;
  FIFO& operator=(const FIFO&) = delete;

  void Init() {
    Slots = nullptr;
    SlotCount = 0;
    ReadPos = WritePos = 0;
  }

  void Free() {
    delete[] Slots;
    Slots = nullptr;
    SlotCount = 0;
  }

  // Allocates SlotCount slots (earlier contents are lost) and empties the queue.
  // 0, or -1 with everything released.
  int Preset() {
    if (ReallocArray(&Slots, SlotCount)) {
      Free();
      return -1;
    }
    Reset();
    return 0;
  }

  void Reset() { ReadPos = WritePos = 0; }

  void IncrPtr(uint32_t& Ptr, uint32_t Step = 1) const {
    Ptr += Step;
    if (Ptr >= SlotCount) Ptr -= SlotCount;
  }

  // 1 when queued, 0 when the queue is full (the value is dropped).
  int Write(const Type& Data) {
    uint32_t Next = WritePos;
    IncrPtr(Next, 1);
    if (Next == ReadPos) return 0;
    Slots[WritePos] = Data;
    WritePos = Next;
    return 1;
  }

  // 1 with the oldest value moved out into Data; 0 (Data untouched) when empty.
  int Read(Type& Data) {
    if (ReadPos == WritePos) return 0;
    Data = Slots[ReadPos];
    IncrPtr(ReadPos, 1);
    return 1;
  }

  int Empty() const { return ReadPos == WritePos; }

  // Takes back the newest Count values still queued (fewer when fewer are).
  void Unwrite(uint32_t Count) {
    const uint32_t ready = static_cast<uint32_t>(ReadReady());
    const uint32_t n = Count < ready ? Count : ready;
    WritePos = WritePos >= n ? WritePos - n : WritePos + SlotCount - n;
  }

  // Number of values queued.
  int ReadReady() const {
    int64_t Ready = int64_t(WritePos) - int64_t(ReadPos);
    if (Ready < 0) Ready += SlotCount;
    return int(Ready);
  }
};

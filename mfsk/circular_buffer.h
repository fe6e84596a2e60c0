#pragma once
// Ring of rows: RowCount rows of RowWidth elements each, stored row after row,
// with a current row that advances around the ring. No bounds checks.
#include <cstdint>

#include "mfsk/arrays.h"

template <class Type>
class CircularBuffer {
 public:
  // --- parameters (set by the owner before Preset) ---
  uint32_t RowWidth;  // elements per row, >= 1
  uint32_t RowCount;  // rows in the ring, >= 1
  // --- derived ---
  uint32_t CellCount;  // RowWidth * RowCount; 0 when nothing is allocated
  // --- running state ---
  uint32_t CurrentRow;  // 0..RowCount-1
  // --- storage ---
  Type* Cells;  // CellCount elements, null when nothing is allocated

  CircularBuffer() : RowCount(0), CurrentRow(0) { Init(); }
  ~CircularBuffer() { Free(); }
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  void Init() {
    Cells = nullptr;
    CellCount = 0;
    RowWidth = 1;
  }

  void Free() {
    delete[] Cells;
    Cells = nullptr;
    CellCount = 0;
  }

  // Allocates the cells (not cleared: owners call Clear) and resets.
  // 0, or -1 with everything released.
  int Preset() {
    const uint64_t Count = uint64_t(RowWidth) * RowCount;
    if (Count > UINT32_MAX || ReallocArray(&Cells, size_t(Count))) {
      Free();
      return -1;
    }
    CellCount = uint32_t(Count);
    Reset();
    return 0;
  }

  void Reset() { CurrentRow = 0; }

  // Every cell becomes a copy of Value.
  void Set(const Type& Value) {
    for (uint32_t Idx = 0; Idx < CellCount; Idx++) Cells[Idx] = Value;
  }

  // Every cell becomes the zero value of Type (0, or a filter with all stages 0).
  void Clear() { Set(Type{}); }

  Type* AbsPtr(uint32_t Row) { return Cells + size_t(Row) * RowWidth; }
  Type* CurrPtr() { return AbsPtr(CurrentRow); }

  void IncrPtr(uint32_t& Row, uint32_t Step = 1) const {
    Row += Step;
    if (Row >= RowCount) Row -= RowCount;
  }

  CircularBuffer& operator+=(uint32_t Step) {
    IncrPtr(CurrentRow, Step);
    return *this;
  }
};

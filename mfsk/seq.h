#pragma once
// Growable sequence of samples: grows at its end, consumed from its front.
// Storage grows only in EnsureSpace; no bounds checks.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <class Type>
class Seq {
 public:
  uint32_t Capacity;  // elements the storage holds
  uint32_t Length;    // elements in use, <= Capacity
  Type* Items;        // Capacity elements, null when nothing is allocated

  Seq() : Capacity(0), Length(0), Items(nullptr) {}
  ~Seq() { Free(); }
  Seq(const Seq&) = delete;
  Seq& operator=(const Seq&) = delete;

  void Free() {
    delete[] Items;
    Items = nullptr;
    Length = Capacity = 0;
  }

  // Makes room for at least Count elements, keeping the first Length ones.
  // 0, or -1 with the sequence left without storage.
  int EnsureSpace(size_t Count) {
    if (Capacity >= Count) return 0;
    Type* NewItems = nullptr;
    if (Count <= UINT32_MAX / sizeof(Type)) NewItems = new (std::nothrow) Type[Count];
    if (NewItems == nullptr) {
      Free();
      return -1;
    }
    for (uint32_t Idx = 0; Idx < Length; Idx++) NewItems[Idx] = std::move(Items[Idx]);
    delete[] Items;
    Items = NewItems;
    Capacity = uint32_t(Count);
    return 0;
  }

  void Clear() { Length = 0; }

  // Removes Count elements starting at Pos; Pos + Count <= Length.
  void Delete(uint32_t Pos, uint32_t Count) {
    if (Length - Pos != Count) {
      for (uint32_t Idx = Pos; Idx + Count < Length; Idx++) Items[Idx] = std::move(Items[Idx + Count]);
    }
    Length -= Count;
  }

  // Address of element Index.
  Type* operator[](int Index) { return Items + Index; }
};

#pragma once
// Single-writer, single-reader ring of fixed slots shared between two threads.
//
// The writer fills the slot at `save` completely, then publishes it by storing
// the next index with release ordering; the reader loads `save` with acquire
// ordering before it touches a slot, and frees the slot the same way through
// `load`. Each index is changed by one thread only. There is no full test: a
// writer that runs a whole ring ahead of the reader makes the ring read empty
// and the waiting slots are lost, which is the documented behaviour of every
// ring of the station.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

template <typename Slot, int32_t SlotCount>
class Ring {
  static_assert(SlotCount >= 2, "a ring needs at least two slots");
  static_assert(std::is_trivially_copyable_v<Slot> && std::is_trivially_default_constructible_v<Slot>,
                "slots are plain data, zeroed at creation");

 public:
  static constexpr int32_t kSlotCount = SlotCount;

  // Storage is zeroed once, when the ring is made. calloc lets the system hand
  // out zero pages lazily, so a large audio ring costs nothing until it is used.
  Ring() : slots_(static_cast<Slot*>(std::calloc(SlotCount, sizeof(Slot)))) {
    if (!slots_) throw std::bad_alloc();
  }
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  // The index after i: 0 past the last slot, else i + 1.
  static constexpr int32_t Next(int32_t i) { return i > SlotCount - 2 ? 0 : i + 1; }

  // --- writer side ---
  // Slot that the next Publish() makes visible.
  Slot& WriteSlot() { return slots_[save.load(std::memory_order_relaxed)]; }
  void Publish() { save.store(Next(save.load(std::memory_order_relaxed)), std::memory_order_release); }
  void Push(const Slot& value) {
    WriteSlot() = value;
    Publish();
  }

  // --- reader side ---
  bool Empty() const {
    return save.load(std::memory_order_acquire) == load.load(std::memory_order_relaxed);
  }
  // Oldest published slot; only valid when !Empty().
  const Slot& ReadSlot() const { return slots_[load.load(std::memory_order_relaxed)]; }
  void Consume() { load.store(Next(load.load(std::memory_order_relaxed)), std::memory_order_release); }
  // Takes the oldest value; false (value untouched) when the ring is empty.
  bool Pop(Slot& value) {
    if (Empty()) return false;
    value = ReadSlot();
    Consume();
    return true;
  }
  // Drops everything waiting (reader side).
  void Drain() { load.store(save.load(std::memory_order_acquire), std::memory_order_release); }

  // Slots waiting: (save - load) modulo the slot count; safe from either side.
  int32_t Waiting() const {
    int32_t d = save.load(std::memory_order_acquire) - load.load(std::memory_order_acquire);
    return d < 0 ? d + SlotCount : d;
  }

  Slot* Slots() { return slots_.get(); }
  const Slot* Slots() const { return slots_.get(); }

  std::atomic<int32_t> save{0};  // next slot the writer fills
  std::atomic<int32_t> load{0};  // next slot the reader takes

 private:
  struct FreeSlots {
    void operator()(Slot* p) const { std::free(p); }
  };
  std::unique_ptr<Slot[], FreeSlots> slots_;
};

#pragma once
// The station's one delivery queue: every event is published once and copied into the
// bounded queue of each listener. A listener that does not read (a window held by a
// modal box, a stuck client) fills only its own queue: further events for it are
// dropped and counted, and neither the station nor any other listener waits for it.
//
// Threads: Publish from any thread (the station's link thread, the driver, a listener
// reporting a problem); each queue is read by one listener thread. The locks guard a
// list and a queue for a few instructions and are never held across anything else.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/station_events.h"

class ListenerQueue {
 public:
  ListenerQueue(std::string name, std::size_t capacity) : name_(std::move(name)), capacity_(capacity) {}

  // The oldest event, taken off the queue; false when it is empty.
  bool Pop(StationEvent& out);
  // The same, waiting at most `timeout_ms` for one.
  bool WaitPop(StationEvent& out, int timeout_ms);
  // Events dropped because the queue was full, since it was made.
  std::uint64_t Dropped() const;
  std::size_t Waiting() const;
  // Drops every event waiting.
  void Drain();
  const std::string& name() const { return name_; }

 private:
  friend class EventHub;
  void Push(const StationEvent& e);

  const std::string name_;
  const std::size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<StationEvent> events_;
  std::uint64_t dropped_ = 0;
};

class EventHub {
 public:
  // A new listener, hearing every event published from now on; at most `capacity`
  // wait for it.
  std::shared_ptr<ListenerQueue> Listen(std::string name, std::size_t capacity);
  // The listener hears nothing more.
  void Unlisten(const std::shared_ptr<ListenerQueue>& queue);
  // Copies `e` into every listener's queue; never waits for a listener.
  void Publish(const StationEvent& e);
  // A notice for the operator.
  void Notify(std::string text, NoticeKind kind = NoticeKind::Plain);

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<ListenerQueue>> listeners_;
};

/*
 * Fans each published event out to the queues of all current listeners. Publish holds the hub's
 * lock while Push takes each queue's own, always in that order, and no queue method takes the
 * hub's lock. Readers touch only their own queue, through Pop or WaitPop.
 */
#include "core/event_hub.h"

#include <algorithm>
#include <chrono>

void ListenerQueue::Push(const StationEvent& e) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // When full, the new event is lost and the older ones stay in order.
    if (events_.size() >= capacity_) {
      ++dropped_;
      return;
    }
    events_.push_back(e);
  }
  arrived_.notify_one();
}

bool ListenerQueue::Pop(StationEvent& out) {
  std::lock_guard<std::mutex> guard(lock_);
  if (events_.empty()) return false;
  out = std::move(events_.front());
  events_.pop_front();
  return true;
}

bool ListenerQueue::WaitPop(StationEvent& out, int timeout_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  // The condition is tested before waiting, so an event already queued is returned at once.
  if (!arrived_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !events_.empty(); }))
    return false;
  out = std::move(events_.front());
  events_.pop_front();
  return true;
}

std::uint64_t ListenerQueue::Dropped() const {
  std::lock_guard<std::mutex> guard(lock_);
  return dropped_;
}

std::size_t ListenerQueue::Waiting() const {
  std::lock_guard<std::mutex> guard(lock_);
  return events_.size();
}

void ListenerQueue::Drain() {
  std::lock_guard<std::mutex> guard(lock_);
  events_.clear();
}

std::shared_ptr<ListenerQueue> EventHub::Listen(std::string name, std::size_t capacity) {
  auto queue = std::make_shared<ListenerQueue>(std::move(name), capacity);
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.push_back(queue);
  return queue;
}

// Events already queued stay readable for whoever still holds the queue.
void EventHub::Unlisten(const std::shared_ptr<ListenerQueue>& queue) {
  std::lock_guard<std::mutex> guard(lock_);
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), queue), listeners_.end());
}

void EventHub::Publish(const StationEvent& e) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& queue : listeners_) queue->Push(e);
}

// Takes the hub's lock through Publish, so it must not be called with that lock held.
void EventHub::Notify(std::string text, NoticeKind kind) {
  StationEvent e;
  e.kind = StationEventKind::Notice;
  e.text = std::move(text);
  e.notice = kind;
  Publish(e);
}

#pragma once
// The messages waiting to be sent, in the order they were asked for: any thread (the
// window, a local client) puts a text in; the link thread takes the oldest when the
// station is free to send. Each message gets a number of its own, so whoever asked can
// follow it. A short lock guards the list; it is never held across anything else.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

struct OutgoingMessage {
  std::uint64_t id = 0;  // 1, 2, ... in the order asked for
  std::string text;      // Windows-1251, already checked as sendable
};

class SendQueue {
 public:
  // At most this many wait; a text beyond that is refused (Put returns 0).
  static constexpr std::size_t kMaxWaiting = 64;

  // Queues `text`; its id, or 0 when the queue is full.
  std::uint64_t Put(std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_.size() >= kMaxWaiting) return 0;
    waiting_.push_back(OutgoingMessage{++last_id_, std::move(text)});
    return last_id_;
  }
  // The oldest waiting message, taken off the queue.
  std::optional<OutgoingMessage> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_.empty()) return std::nullopt;
    OutgoingMessage m = std::move(waiting_.front());
    waiting_.pop_front();
    return m;
  }
  std::size_t Waiting() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_.size();
  }
  // Drops every waiting message; how many there were.
  std::size_t Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    const std::size_t n = waiting_.size();
    if (n > 0) cleared_through_ = waiting_.back().id;
    waiting_.clear();
    return n;
  }
  // The newest message dropped unsent by Clear (0: none): whoever asked for one up to
  // it that has not gone on the air knows it never will.
  std::uint64_t ClearedThrough() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cleared_through_;
  }

 private:
  mutable std::mutex lock_;
  std::deque<OutgoingMessage> waiting_;
  std::uint64_t last_id_ = 0;
  std::uint64_t cleared_through_ = 0;
};

#include "app/archive_writer.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "app/resources/resources.h"
#include "platform/cp1251.h"

ArchiveWriterThread::ArchiveWriterThread(EventHub& hub, ArchiveWriter writer)
    : hub_(hub), writer_(std::move(writer)), queue_(hub.Listen("archive", kQueueSize)) {
  thread_ = std::thread(&ArchiveWriterThread::Run, this);
}

ArchiveWriterThread::~ArchiveWriterThread() {
  if (thread_.joinable()) Stop(0);
}

std::vector<FrameReport> ArchiveWriterThread::Stop(int grace_ms) {
  hub_.Unlisten(queue_);
  grace_ms_.store(grace_ms);
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  return std::vector<FrameReport>(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
}

void ArchiveWriterThread::Tell(const std::string& text) { hub_.Notify(text); }

bool ArchiveWriterThread::WriteWaiting() {
  while (!waiting_.empty()) {
    const ArchiveWriteResult stored = writer_ ? writer_(waiting_.front()) : ArchiveWriteResult(false, "");
    if (!stored.stored) {
      last_busy_ = stored.busy;
      waiting_count_.store(waiting_.size());
      // Said once for each new reason, and whenever another entry joins the wait.
      const std::string text = res::ArchiveWaitingText(stored.problem, waiting_.size());
      if (text != last_problem_) Tell(text);
      last_problem_ = text;
      return false;
    }
    waiting_.pop_front();
  }
  waiting_count_.store(0);
  if (!last_problem_.empty()) Tell(res::kArchiveCaughtUp);
  last_problem_.clear();
  return true;
}

void ArchiveWriterThread::Run() {
  using Clock = std::chrono::steady_clock;
  auto next_try = Clock::now();
  StationEvent e;
  for (;;) {
    const bool stopping = stopping_.load();
    // Everything delivered so far joins the wait, in order.
    while (queue_->Pop(e))
      if (e.kind == StationEventKind::Frame) waiting_.push_back(std::move(e.frame));
    if (!waiting_.empty() && Clock::now() >= next_try) {
      if (!WriteWaiting()) next_try = Clock::now() + std::chrono::milliseconds(kRetryMs);
    }
    if (stopping) break;
    if (waiting_.empty()) {
      if (queue_->WaitPop(e, 100) && e.kind == StationEventKind::Frame) waiting_.push_back(std::move(e.frame));
      next_try = Clock::now();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Closing: what another writer holds up gets a last chance for the grace time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms_.load());
  while (!WriteWaiting() && last_busy_ && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string UnwrittenEntriesText(const std::vector<FrameReport>& unwritten) {
  std::string text;
  for (const FrameReport& f : unwritten) {
    const std::string entry = platform::Cp1251ToUtf8(f.entry);
    text += entry;
  }
  return text;
}

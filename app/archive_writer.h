#pragma once
// The station's archive writer: a listener of the station's events on a thread of its
// own, so that neither the window nor the station ever waits for the disk. Every frame
// delivered is written (log.txt and its index, through the writer it is given), in the
// order frames were delivered. An entry that cannot be written now (another program
// holds log.txt's lock, the disk is full, the file is replaced by something that is not
// a file) is kept, with those after it, and tried again every second until it is
// written; meanwhile the station's notices say why and how many wait, and say so again
// once they are written.
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/event_hub.h"
#include "link/archive.h"
#include "link/frame_report.h"

class ArchiveWriterThread {
 public:
  static constexpr std::size_t kQueueSize = 4096;  // frames delivered but not yet taken
  static constexpr int kRetryMs = 1000;

  // Listens to `hub` from now on; writes through `writer` on its own thread.
  ArchiveWriterThread(EventHub& hub, ArchiveWriter writer);
  ~ArchiveWriterThread();
  ArchiveWriterThread(const ArchiveWriterThread&) = delete;
  ArchiveWriterThread& operator=(const ArchiveWriterThread&) = delete;

  // Stops listening, writes what has been delivered (trying again for at most
  // `grace_ms` while another writer holds the archive) and ends the thread; the entries
  // that could not be written, in order.
  std::vector<FrameReport> Stop(int grace_ms);
  // Entries waiting to be written again (any thread).
  std::size_t Waiting() const { return waiting_count_.load(); }

 private:
  void Run();
  // Writes the waiting entries in order until one is refused; true when none is left.
  bool WriteWaiting();
  void Tell(const std::string& text);

  EventHub& hub_;
  ArchiveWriter writer_;
  std::shared_ptr<ListenerQueue> queue_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> grace_ms_{0};
  std::atomic<std::size_t> waiting_count_{0};
  std::deque<FrameReport> waiting_;  // the writer thread's alone until it has ended
  std::string last_problem_;
  bool last_busy_ = false;  // the last refusal was another writer holding the archive
  std::thread thread_;
};

// What a station could not archive before it closed, for standard error: each entry's
// first line and its text, UTF-8.
std::string UnwrittenEntriesText(const std::vector<FrameReport>& unwritten);

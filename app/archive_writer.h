#pragma once
// The station's archive writer: a listener of the station's events on a thread of its
// own, so that neither the window nor the station ever waits for the disk. Every frame
// delivered is written (log.txt and its index, through the writer it is given), in the
// order frames were delivered; a message that came again (the same message passed
// before, a repeat) is not written again: its first entry's index record is marked.
// Every message sent, and every change of its delivery, goes to sent.txt and its index.
// What cannot be written now (another program holds a file's lock, the disk is full, the
// file is replaced by something that is not a file) is kept, with everything after it,
// and tried again every second until it is written; meanwhile the station's notices say
// why and how many wait, and say so again once they are written.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/event_hub.h"
#include "link/archive.h"
#include "link/frame_report.h"
#include "link/sent_archive.h"

// What the writer stores besides received entries (the station's: the index's marks and
// sent.txt; none when only frames are written).
struct DeliveryStores {
  // Marks the entry that begins at `start` and hashes to `hash` as come again at
  // `when_utc_ms`.
  std::function<ArchiveWriteResult(std::uint64_t start, std::uint32_t hash, std::int64_t when_utc_ms)> came_again;
  // Appends a sent.txt entry and its record; the result's start is where it went.
  std::function<ArchiveWriteResult(const std::string& entry, const SentRecord& record)> sent;
  // The mode's name ("8/1000") for a sent entry, and the keying in use.
  std::function<std::string(unsigned mode)> mode_name;
  std::function<SentKeying()> keying;
};

class ArchiveWriterThread {
 public:
  static constexpr std::size_t kQueueSize = 4096;  // events delivered but not yet taken
  static constexpr int kRetryMs = 1000;

  // Listens to `hub` from now on; writes through `writer` (and `stores`) on its own thread.
  ArchiveWriterThread(EventHub& hub, ArchiveWriter writer, DeliveryStores stores = {});
  ~ArchiveWriterThread();
  ArchiveWriterThread(const ArchiveWriterThread&) = delete;
  ArchiveWriterThread& operator=(const ArchiveWriterThread&) = delete;

  // Stops listening, writes what has been delivered (trying again for at most
  // `grace_ms` while another writer holds the archive) and ends the thread; the received
  // entries that could not be written, in order.
  std::vector<FrameReport> Stop(int grace_ms);
  // Entries waiting to be written again (any thread).
  std::size_t Waiting() const { return waiting_count_.load(); }

 private:
  // One thing to write, in the order the events came.
  struct Job {
    enum class Kind { Frame, CameAgain, Sent, SentChange } kind = Kind::Frame;
    FrameReport frame;        // Frame, CameAgain (the one that came again)
    std::uint64_t message = 0;  // Sent, SentChange: its id in the station
    SentMessageEntry sent;    // Sent
    SentRecord change;        // SentChange
    ArchiveTime time;         // SentChange: local time
  };

  // What waits for one file: the received entries and their marks (log.txt), or the
  // sent messages (sent.txt); each in order, neither held up by the other.
  struct Queue {
    std::deque<Job> jobs;
    std::string last_problem;
    bool last_busy = false;  // the last refusal was another writer holding the file
  };

  void Run();
  void Take(StationEvent& e);
  // Writes a queue's jobs in order until one is refused; true when none is left.
  bool WriteWaiting(Queue& q);
  bool WriteAll();
  ArchiveWriteResult Write(Job& job);
  void Tell(const std::string& text);
  void CountWaiting() { waiting_count_.store(received_.jobs.size() + sent_jobs_.jobs.size()); }

  EventHub& hub_;
  ArchiveWriter writer_;
  DeliveryStores stores_;
  std::shared_ptr<ListenerQueue> queue_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> grace_ms_{0};
  std::atomic<std::size_t> waiting_count_{0};
  // The writer thread's alone until it has ended:
  Queue received_;
  Queue sent_jobs_;
  // Frames with a trailer written lately, by check value and number: where their entry
  // is and its hash, for the marks of those that come again.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::pair<std::uint64_t, std::uint32_t>> written_;
  std::map<std::uint64_t, SentRecord> sent_;  // messages sent, by id: their record as written
  std::thread thread_;
};

// What a station could not archive before it closed, for standard error: each entry's
// first line and its text, UTF-8.
std::string UnwrittenEntriesText(const std::vector<FrameReport>& unwritten);

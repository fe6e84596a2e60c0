/*
 * Carries station events from a hub queue to the archive on a thread of its own. Run pops events,
 * Take turns those worth keeping into jobs in one of two queues, received frames or sent messages,
 * and WriteAll has Write store them from the front. A refused job stays at the front, so order
 * holds within a queue while the other queue still gets its turn. Two maps remember where stored
 * entries begin, so that later repeats and delivery changes can refer to them. The queues and maps
 * belong to the thread until Stop has joined it.
 */
#include "app/archive_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/resources/resources.h"
#include "link/archive_index.h"
#include "platform/cp1251.h"

namespace {

SentDelivery SentDeliveryOf(DeliveryState s) {
  switch (s) {
    case DeliveryState::NotRequested:
      return SentDelivery::NotRequested;
    case DeliveryState::Waiting:
      return SentDelivery::Waiting;
    case DeliveryState::Confirmed:
      return SentDelivery::Confirmed;
    case DeliveryState::Unconfirmed:
      return SentDelivery::Unconfirmed;
  }
  return SentDelivery::Waiting;
}

}  // namespace

// Listening begins in the initialiser list and the thread starts in the body, so the queue exists
// before Run reads it.
ArchiveWriterThread::ArchiveWriterThread(EventHub& hub, ArchiveWriter writer, DeliveryStores stores)
    : hub_(hub), writer_(std::move(writer)), stores_(std::move(stores)), queue_(hub.Listen("archive", kQueueSize)) {
  thread_ = std::thread(&ArchiveWriterThread::Run, this);
}

ArchiveWriterThread::~ArchiveWriterThread() {
  // A thread that Stop has already joined is not joinable, so it is not stopped twice. A grace of
  // 0 still gives the waiting jobs one last attempt, but the list of unwritten frames is dropped
  // here.
  if (thread_.joinable()) Stop(0);
}

std::vector<FrameReport> ArchiveWriterThread::Stop(int grace_ms) {
  // The order matters: listening ends first, so no event arrives after the flag, and the grace
  // time is stored before the flag, because Run reads it once it has seen the flag.
  hub_.Unlisten(queue_);
  grace_ms_.store(grace_ms);
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
  std::vector<FrameReport> unwritten;
  // The thread has ended, so its queue can be read without a lock. The result holds first-time
  // frames; marks for repeated frames and jobs about sent messages are not part of it.
  for (Job& j : received_.jobs)
    if (j.kind == Job::Kind::Frame) unwritten.push_back(std::move(j.frame));
  return unwritten;
}

void ArchiveWriterThread::Tell(const std::string& text) { hub_.Notify(text); }

// What an event gives to write: a received frame (or its mark, when it came again), a
// message sent, a change of its delivery.
void ArchiveWriterThread::Take(StationEvent& e) {
  Job job;
  switch (e.kind) {
    case StationEventKind::Frame:
      if (!e.frame.archived_here()) return;
      job.kind = e.frame.came_again ? Job::Kind::CameAgain : Job::Kind::Frame;
      job.frame = std::move(e.frame);
      break;
    case StationEventKind::TransmitStarted: {
      const TransmitReport& t = e.transmit;
      if (t.kind != OutgoingKind::Message || !stores_.sent) return;
      job.message = e.message;
      SentRecord r;
      r.time_utc_ms = t.time_utc_ms;
      r.number = t.number;
      r.crc = t.crc;
      r.mode = static_cast<std::uint16_t>(t.mode);
      r.centre_hz = t.centre_hz;
      // The record keeps the count in one byte, so it is capped: transmission 300 is stored as 255
      // instead of wrapping to 44.
      r.transmissions = static_cast<std::uint8_t>(std::min(t.transmission, 255));
      r.delivery = t.confirm ? SentDelivery::Waiting : SentDelivery::NotRequested;
      r.keying = stores_.keying ? stores_.keying() : SentKeying::Unknown;
      // The first transmission makes a full entry with the message's text; a repeat, from number 2
      // on, only adds a change that refers to that entry.
      if (t.transmission <= 1) {
        job.kind = Job::Kind::Sent;
        job.sent.record = r;
        job.sent.text = e.text;
        job.sent.mode_name = stores_.mode_name ? stores_.mode_name(t.mode) : std::to_string(t.mode);
        job.sent.time = t.time;
      } else {
        job.kind = Job::Kind::SentChange;
        r.change = true;
        job.change = r;
        job.time = t.time;
      }
      break;
    }
    case StationEventKind::Delivery: {
      const DeliveryReport& d = e.delivery;
      // Only a final outcome is written. Waiting needs no change, since the first record already
      // says so when confirmation was asked for.
      if (!stores_.sent || (d.state != DeliveryState::Confirmed && d.state != DeliveryState::Unconfirmed)) return;
      job.kind = Job::Kind::SentChange;
      job.message = d.message;
      SentRecord& r = job.change;
      r.change = true;
      r.delivery = SentDeliveryOf(d.state);
      r.end = static_cast<SentEnd>(d.end);
      // The change is stamped with the moment the event is taken from the queue.
      const StationTime now = StationTimeNow();
      r.time_utc_ms = now.utc_ms;
      job.time = now.local;
      r.number = d.number;
      r.crc = d.crc;
      r.transmissions = static_cast<std::uint8_t>(std::min(d.transmissions, 255));
      r.far_snr_db = d.far_snr_db;
      r.far_snr_at_least = d.far_snr_at_least;
      break;
    }
    default:
      return;
  }
  // Repeat marks share the queue with frames, so a mark cannot overtake the frame it refers to
  // while that frame is still waiting.
  const bool received = job.kind == Job::Kind::Frame || job.kind == Job::Kind::CameAgain;
  (received ? received_ : sent_jobs_).jobs.push_back(std::move(job));
  CountWaiting();
}

ArchiveWriteResult ArchiveWriterThread::Write(Job& job) {
  switch (job.kind) {
    case Job::Kind::Frame: {
      ArchiveWriteResult stored = writer_ ? writer_(job.frame) : ArchiveWriteResult(false, "");
      // The start and hash are kept under CRC and number for a later repeat mark. UINT64_MAX
      // stands for an unknown start, which could not be marked, so it is not kept.
      if (stored.stored && job.frame.trailer && stored.start != UINT64_MAX)
        written_[{job.frame.crc, job.frame.number}] = {stored.start, ArchiveHash(job.frame.entry)};
      return stored;
    }
    case Job::Kind::CameAgain: {
      const auto it = written_.find({job.frame.crc, job.frame.number});
      // Its first entry is not one this writer wrote (it came before the station
      // started): nothing to mark, and it is not archived again.
      if (it == written_.end() || !stores_.came_again) return true;
      return stores_.came_again(it->second.first, it->second.second, job.frame.time_utc_ms);
    }
    case Job::Kind::Sent: {
      SentRecord r = job.sent.record;
      const std::string entry = FormatSentEntry(job.sent);
      // Length and hash are taken from the formatted text, so they describe exactly the bytes
      // handed to the store.
      r.length = static_cast<std::uint32_t>(entry.size());
      r.entry_hash = ArchiveHash(entry);
      ArchiveWriteResult stored = stores_.sent(entry, r);
      if (stored.stored) {
        // The start is known only once the entry is stored. From then on changes find the message
        // here; a refused entry leaves nothing in the map and is tried again.
        r.start = r.message_start = stored.start;
        sent_[job.message] = r;
      }
      return stored;
    }
    case Job::Kind::SentChange: {
      SentRecord r = job.change;
      const auto it = sent_.find(job.message);
      // A change carries only the message's id, so the place, mode, centre and keying come from
      // the stored first record, also replacing those a repeat brought along. That record was
      // ahead in the same queue, so it has been dealt with by now.
      if (it != sent_.end()) {
        r.message_start = it->second.start;
        r.mode = it->second.mode;
        r.centre_hz = it->second.centre_hz;
        r.keying = it->second.keying;
      } else {
        r.message_start = UINT64_MAX;  // its message was not written: readers leave it out
      }
      const std::string entry = FormatSentChange(r, job.time);
      r.length = static_cast<std::uint32_t>(entry.size());
      r.entry_hash = ArchiveHash(entry);
      return stores_.sent(entry, r);
    }
  }
  return true;
}

bool ArchiveWriterThread::WriteWaiting(Queue& q) {
  while (!q.jobs.empty()) {
    const ArchiveWriteResult stored = Write(q.jobs.front());
    if (!stored.stored) {
      q.last_busy = stored.busy;
      CountWaiting();
      // Said once for each new reason, and whenever another entry joins the wait.
      const std::string text = res::ArchiveWaitingText(stored.problem, q.jobs.size());
      // The text depends on the number waiting as well as the reason, so a retry that changes
      // neither stays silent.
      if (text != q.last_problem) Tell(text);
      q.last_problem = text;
      return false;
    }
    // A job leaves the queue only after it is stored; until then a refusal loses nothing.
    q.jobs.pop_front();
  }
  CountWaiting();
  if (!q.last_problem.empty()) Tell(res::kArchiveCaughtUp);
  q.last_problem.clear();
  return true;
}

bool ArchiveWriterThread::WriteAll() {
  // Both queues are tried before the results are combined; joining the calls with && would skip
  // sent messages whenever a received frame was refused.
  const bool received = WriteWaiting(received_);
  const bool sent = WriteWaiting(sent_jobs_);
  return received && sent;
}

void ArchiveWriterThread::Run() {
  using Clock = std::chrono::steady_clock;
  auto next_try = Clock::now();
  StationEvent e;
  for (;;) {
    // Read before the queue is emptied: Stop ends listening before it sets the flag, so when it is
    // seen here, the loop below takes the last events too.
    const bool stopping = stopping_.load();
    // Everything delivered so far joins the wait, in order.
    while (queue_->Pop(e)) Take(e);
    const bool waiting = !received_.jobs.empty() || !sent_jobs_.jobs.empty();
    // After a refusal the next attempt waits kRetryMs, even if new events join the queues
    // meanwhile.
    if (waiting && Clock::now() >= next_try) {
      if (!WriteAll()) next_try = Clock::now() + std::chrono::milliseconds(kRetryMs);
    }
    if (stopping) break;
    if (received_.jobs.empty() && sent_jobs_.jobs.empty()) {
      // The wait is bounded so that the stop flag is noticed. Resetting next_try lets the event
      // just taken be written on the next pass.
      if (queue_->WaitPop(e, 100)) Take(e);
      next_try = Clock::now();
    } else {
      // While jobs wait for a retry, the short sleep keeps events being drained, so the hub's
      // queue does not fill up.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Closing: what another writer holds up gets a last chance for the grace time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms_.load());
  // WriteAll runs at least once, even with a grace of 0. Further tries follow every 100 ms only
  // while a busy flag is set and the deadline has not passed.
  while (!WriteAll() && (received_.last_busy || sent_jobs_.last_busy) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string UnwrittenEntriesText(const std::vector<FrameReport>& unwritten) {
  std::string text;
  for (const FrameReport& f : unwritten) {
    // Entries are held in Windows-1251 and are joined just as they are, with no separator added.
    const std::string entry = platform::Cp1251ToUtf8(f.entry);
    text += entry;
  }
  return text;
}

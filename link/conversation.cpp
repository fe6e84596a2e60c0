/*
 * Merges received archive entries and sent messages into one list of rows, newest first, a slice
 * of work at a time. A row holds only a flag for its side and an index into that side, so the
 * contents are fetched separately. Changing the search or the direction discards the rows, and
 * Advance must then be called until it returns false to build them again.
 */
#include "link/conversation.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr std::size_t kTimeBytes = 512;  // of an entry, for its header's time

// "2026-12-14 13:05:07" as the readers show times, taken as local time.
std::int64_t LocalShownTimeMs(const std::string& shown) {
  std::tm tm{};
  if (std::sscanf(shown.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return 0;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // Lets mktime decide whether daylight saving applied on that date; a fixed value could move the
  // time by an hour.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t) * 1000;
}

}  // namespace

Conversation::Conversation(std::unique_ptr<ArchiveBrowser> received, std::vector<SentMessage> sent)
    : browser_(std::move(received)), sent_(std::move(sent)) {
  Restart();
}

void Conversation::Restart() {
  rows_.clear();
  received_times_.clear();
  next_received_ = next_sent_ = 0;
  sent_rows_.clear();
  // Walks from the last message to the first, so the merge needs sent_ in oldest-first order. With
  // three messages i takes 2, 1, 0.
  for (std::size_t i = sent_.size(); i-- > 0;)
    if (SentHolds(sent_[i])) sent_rows_.push_back(i);
}

bool Conversation::SentHolds(const SentMessage& m) const {
  if (needle_.empty()) return true;
  const SentRecord& r = m.latest();
  // The line feeds keep a one-line search from matching across the end of one part and the start
  // of the next.
  const std::string shown = m.time + '\n' + DeliveryText(r.delivery, r.transmissions, r.far_snr_db, r.far_snr_at_least) +
                            '\n' + m.text;
  return FoldCaseCp1251(shown).find(needle_) != std::string::npos;
}

void Conversation::Search(std::string_view text) {
  needle_ = FoldCaseCp1251(text);
  if (browser_ != nullptr) browser_->Search(text);
  Restart();
}

void Conversation::SetDirection(Direction d) {
  direction_ = d;
  Restart();
}

ArchiveEntry Conversation::Received(std::size_t index, std::size_t byte_limit) const {
  return browser_ != nullptr ? browser_->Read(index, byte_limit) : ArchiveEntry{};
}

// Fills the cache in order up to `index`, so the merge reads each entry's time once. Needs a
// browser and an index below its Count().
std::int64_t Conversation::ReceivedTime(std::size_t index) {
  while (received_times_.size() <= index) {
    const ArchiveEntry e = browser_->Read(received_times_.size(), kTimeBytes);
    received_times_.push_back(e.index && e.index->time_utc_ms > 0 ? e.index->time_utc_ms : LocalShownTimeMs(e.record.time));
  }
  return received_times_[index];
}

bool Conversation::finished() const {
  const bool received_done = browser_ == nullptr || direction_ == Direction::Sent ||
                             (browser_->finished() && next_received_ == browser_->Count());
  const bool sent_done = direction_ == Direction::Received || next_sent_ == sent_rows_.size();
  return received_done && sent_done;
}

bool Conversation::Advance(std::chrono::steady_clock::duration budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  const bool want_received = browser_ != nullptr && direction_ != Direction::Sent;
  const bool want_sent = direction_ != Direction::Received;
  do {
    if (want_received && !browser_->finished()) browser_->Advance(budget / 4);
    bool placed = false;
    for (int n = 0; n < 256; ++n) {
      const bool has_received = want_received && next_received_ < browser_->Count();
      const bool has_sent = want_sent && next_sent_ < sent_rows_.size();
      bool take_sent = false;
      if (has_sent && has_received) {
        // On equal times the sent message goes first.
        take_sent = sent_[sent_rows_[next_sent_]].record.time_utc_ms >= ReceivedTime(next_received_);
      } else if (has_sent) {
        // Every received entry newer than it must be known first.
        if (want_received && !browser_->finished()) break;
        take_sent = true;
      } else if (!has_received) {
        break;
      }
      if (take_sent)
        rows_.push_back(Row{true, sent_rows_[next_sent_++]});
      else
        rows_.push_back(Row{false, next_received_++});
      placed = true;
    }
    if (finished()) return false;
    if (!placed && want_received && browser_->finished()) return !finished();
  } while (std::chrono::steady_clock::now() < until);
  // The clock is checked only after a round of up to 256 rows, so even a zero budget gets one
  // round.
  return !finished();
}

#pragma once
// The archive as a conversation: the received entries (log.txt, through an
// ArchiveBrowser, found a piece at a time) and the sent messages (sent.txt) in one list,
// newest first by their times, all of them or one direction alone, narrowed by a search
// as the browser's rows are. Received entries are taken in as the browser finds them, a
// sent message is placed among them once the received entry after it is known.
// Single-threaded: the view calls Advance whenever its thread is idle.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/archive_browser.h"
#include "link/sent_archive.h"

class Conversation {
 public:
  enum class Direction { All, Received, Sent };
  struct Row {
    bool sent = false;
    std::size_t index = 0;  // a row of the received browser, or of sent()
  };

  // `received` may be null (no log.txt); `sent` oldest first, as ReadSentArchive gives it.
  Conversation(std::unique_ptr<ArchiveBrowser> received, std::vector<SentMessage> sent);

  // Walks the archive further and places what it found, for about `budget`; true while
  // work is left.
  bool Advance(std::chrono::steady_clock::duration budget);
  std::size_t Count() const { return rows_.size(); }
  Row At(std::size_t row) const { return rows_[row]; }
  // A received row's entry (at most `byte_limit` bytes of it); a sent row's message.
  ArchiveEntry Received(std::size_t index, std::size_t byte_limit) const;
  const SentMessage& Sent(std::size_t index) const { return sent_[index]; }

  void Search(std::string_view text);
  void SetDirection(Direction d);
  Direction direction() const { return direction_; }
  bool finished() const;
  const ArchiveBrowser* received() const { return browser_.get(); }
  std::size_t sent_count() const { return sent_.size(); }

 private:
  void Restart();
  // The time of a received browser row, ms since 1970 UTC (its index's, or its header's
  // local time): for the order.
  std::int64_t ReceivedTime(std::size_t index);
  bool SentHolds(const SentMessage& m) const;

  std::unique_ptr<ArchiveBrowser> browser_;
  std::vector<SentMessage> sent_;
  Direction direction_ = Direction::All;
  std::string needle_;                 // folded search text
  std::vector<std::size_t> sent_rows_; // the sent messages that hold it, newest first
  std::vector<std::int64_t> received_times_;
  std::vector<Row> rows_;
  std::size_t next_received_ = 0;      // the browser's next row to place
  std::size_t next_sent_ = 0;          // sent_rows_'s next to place
};

// The archive as a conversation: received and sent messages newest first by their
// times, one direction alone, a search over both.
#include "link/conversation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/archive_index.h"
#include "link/link_test_support.h"

namespace {

// Gives the index and the log what they need for one passed message: the check digits are taken
// from the text's own CRC, so match holds, and the entry is formatted last because it uses the
// CRC, digits and time set before it.
FrameReport Received(const std::string& text, std::int64_t utc_ms) {
  FrameReport r;
  r.text = text;
  r.match = true;
  r.crc = linktest::Crc(text);
  const std::string d = linktest::Hex4(r.crc);
  std::copy(d.begin(), d.end(), r.digits.begin());
  // Only the seconds follow utc_ms: 9000 gives 03:00:09. From 60000 on they would wrap to 0 while
  // time_utc_ms kept growing.
  r.time = ArchiveTime{2026, 1, 1, 3, 0, static_cast<int>(utc_ms / 1000 % 60), 0};
  r.time_utc_ms = utc_ms;
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), true, reinterpret_cast<const unsigned char*>(text.c_str()), r.time);
  return r;
}

SentMessage Sent(const std::string& text, std::int64_t utc_ms) {
  SentMessage m;
  m.text = text;
  m.record.time_utc_ms = utc_ms;
  m.record.delivery = SentDelivery::Confirmed;
  return m;
}

std::vector<std::string> Texts(Conversation& c) {
  // Advance is repeated until it returns false, so rows are counted only once no work is left;
  // this is needed again after each change of direction or search.
  while (c.Advance(std::chrono::milliseconds(50))) {
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < c.Count(); ++i) {
    const Conversation::Row r = c.At(i);
    // The row's index counts within its own side, so r.sent must choose which accessor gets it.
    out.push_back(r.sent ? "-> " + c.Sent(r.index).text : "<- " + c.Received(r.index, 4096).record.text);
  }
  return out;
}

TEST(Conversation, ReceivedAndSentNewestFirstOneDirectionOrASearch) {
  std::string log, index;
  for (const FrameReport& f : {Received("CQ de B", 1000), Received("73 de B", 5000), Received("QSL de B", 9000)}) {
    // The record is made before the entry is appended, while log.size() is still that entry's
    // start: 0 for the first.
    index += EncodeIndexRecord(IndexRecordOf(f, log.size()));
    log += f.entry;
  }
  // These times fall between the received ones (1000, 5000, 9000), so the expected order
  // alternates between the two sides.
  const std::vector<SentMessage> sent = {Sent("hello B", 3000), Sent("bye B", 7000), Sent("later", 11000)};
  const auto make = [&] {
    return Conversation(std::make_unique<ArchiveBrowser>(std::make_unique<ArchiveBytesInMemory>(log),
                                                         std::make_unique<ArchiveBytesInMemory>(index)),
                        sent);
  };
  Conversation all = make();
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"-> later", "<- QSL de B", "-> bye B", "<- 73 de B", "-> hello B",
                                                  "<- CQ de B"}));
  all.SetDirection(Conversation::Direction::Received);
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"<- QSL de B", "<- 73 de B", "<- CQ de B"}));
  all.SetDirection(Conversation::Direction::Sent);
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"-> later", "-> bye B", "-> hello B"}));
  // The direction stays as last set; left at Sent, the search below could not list received rows.
  all.SetDirection(Conversation::Direction::All);
  all.Search("b");  // letter case does not matter
  // "later" drops out as the one text without a b.
  EXPECT_EQ(Texts(all), (std::vector<std::string>{"<- QSL de B", "-> bye B", "<- 73 de B", "-> hello B", "<- CQ de B"}));
  // Without log.txt: the sent messages alone.
  Conversation none(nullptr, sent);
  EXPECT_EQ(Texts(none), (std::vector<std::string>{"-> later", "-> bye B", "-> hello B"}));
}

}  // namespace

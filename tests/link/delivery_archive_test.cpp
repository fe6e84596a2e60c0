// What the archives keep of delivery: the received message's trailer and the marks of
// its coming again in its index record (read by today's readers and left alone by the
// reader of every earlier version), and the sent messages with the changes of their
// delivery in sent.txt and its index.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "link/archive.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "link/link_test_support.h"
#include "link/sent_archive.h"
#include "text/cp1251_literal.h"

namespace {

using namespace text::literals;

FrameReport Asked(const std::string& text, std::uint16_t number) {
  FrameReport r;
  r.text = text;
  r.match = true;
  r.crc = linktest::Crc(text);
  const std::string d = linktest::Hex4(r.crc);
  std::copy(d.begin(), d.end(), r.digits.begin());
  r.time = linktest::FixedTime();
  r.time_utc_ms = 1709647387045;
  r.trailer = true;
  r.number = number;
  r.confirm_asked = true;
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), true, reinterpret_cast<const unsigned char*>(text.c_str()), r.time);
  return r;
}

TEST(DeliveryArchive, TheIndexKeepsTheTrailerAndWhenTheMessageCameAgain) {
  linktest::ScratchDir dir;
  const std::string log = ArchivePath(dir.path());
  const FrameReport first = Asked("CQ de RA3ABC", 1234), other = Asked("73", 99);
  ASSERT_TRUE(StoreArchiveEntry(log, first).stored);
  ASSERT_TRUE(StoreArchiveEntry(log, other).stored);
  const std::string index = linktest::ReadFile(ArchiveIndexPath(log));
  // The first message came again twice: its record is found and marked in place.
  std::string marked = index;
  for (const std::int64_t when : {1709647399000LL, 1709647411500LL}) {
    std::uint64_t at = 0;
    std::string bytes;
    ASSERT_TRUE(MarkCameAgain(marked, 0, 0, ArchiveHash(first.entry), when, at, bytes));
    EXPECT_EQ(at, 0u);
    ASSERT_EQ(bytes.size(), kIndexRecordSize);
    marked.replace(at, bytes.size(), bytes);
  }
  std::uint64_t at = 0;
  std::string bytes;
  EXPECT_FALSE(MarkCameAgain(marked, 0, 0, ArchiveHash(other.entry), 0, at, bytes));  // not where it is
  EXPECT_EQ(marked.size(), index.size());
  const std::vector<ArchiveEntry> entries = ReadWholeArchive(linktest::ReadFile(log), marked);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0].index && entries[1].index);
  EXPECT_TRUE(entries[0].index->trailer);
  EXPECT_TRUE(entries[0].index->confirm_asked);
  EXPECT_EQ(entries[0].index->number, 1234);
  EXPECT_EQ(entries[0].index->came_again, 2);
  EXPECT_EQ(entries[0].index->came_again_utc_ms, 1709647411500);
  EXPECT_EQ(entries[1].index->number, 99);
  EXPECT_EQ(entries[1].index->came_again, 0);
  // A record without delivery reads as before.
  FrameReport plain = Asked("plain", 0);
  plain.trailer = false;
  const std::optional<ArchiveIndexRecord> r = DecodeIndexRecord(EncodeIndexRecord(IndexRecordOf(plain, 5)));
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->trailer);
  EXPECT_EQ(r->came_again, 0);
  EXPECT_EQ(r->came_again_utc_ms, 0);
}

// The record of the version before delivery was kept: 80 bytes, the dial at 64..71, its
// trailer at 72..79. Made here from a record of today's as that version wrote it.
std::string EightyByteRecord(const std::string& today) {
  std::string out = today.substr(0, 72);
  out[4] = 80;
  out[5] = 0;
  out += std::string{80, 0, 'I', '2'};
  const std::uint32_t check = ArchiveHash(out);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((check >> (8 * i)) & 0xFF);
  return out;
}

// The delivery fields lie after the dial: the dial keeps its bytes, an 80-byte record
// reads with its dial and no delivery, and is never marked in place.
TEST(DeliveryArchive, TheDeliveryFieldsFollowTheDialAndEightyByteRecordsReadAsBefore) {
  FrameReport f = Asked("CQ de RA3ABC", 4095);
  f.dial = {14072500, "USB"};
  const std::string today = EncodeIndexRecord(IndexRecordOf(f, 0));
  ASSERT_EQ(today.size(), 120u);
  std::uint64_t dial = 0;
  for (int i = 7; i >= 0; --i) dial = (dial << 8) | static_cast<unsigned char>(today[64 + static_cast<std::size_t>(i)]);
  EXPECT_EQ(dial, 14072500u);
  const std::optional<ArchiveIndexRecord> r = DecodeIndexRecord(today);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dial_hz, 14072500);
  EXPECT_EQ(r->number, 4095);

  const std::string old = EightyByteRecord(today);
  EXPECT_EQ(IndexRecordSizeAt(old), 80u);
  EXPECT_EQ(IndexRecordEndingAt(old), 80u);
  const std::optional<ArchiveIndexRecord> o = DecodeIndexRecord(old);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->dial_hz, 14072500);
  EXPECT_EQ(o->start, 0u);
  EXPECT_EQ(o->entry_hash, ArchiveHash(f.entry));
  EXPECT_FALSE(o->trailer);
  EXPECT_EQ(o->number, 0);
  EXPECT_EQ(o->came_again, 0);
  std::uint64_t at = 0;
  std::string bytes;
  EXPECT_FALSE(MarkCameAgain(old, 0, 0, ArchiveHash(f.entry), 1709647399000, at, bytes));
  // Both read in one index, in the order written.
  const std::vector<ArchiveEntry> entries = ReadWholeArchive(f.entry + f.entry, old + EncodeIndexRecord(IndexRecordOf(f, f.entry.size())));
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[0].index && entries[1].index);
  EXPECT_FALSE(entries[0].index->trailer);
  EXPECT_TRUE(entries[1].index->trailer);
  EXPECT_EQ(entries[0].index->dial_hz, entries[1].index->dial_hz);
}

SentRecord MessageRecord(std::uint16_t number, std::uint16_t crc, std::int64_t utc_ms) {
  SentRecord r;
  r.delivery = SentDelivery::Waiting;
  r.time_utc_ms = utc_ms;
  r.number = number;
  r.crc = crc;
  r.mode = 102;
  r.transmissions = 1;
  r.keying = SentKeying::Cat;
  r.centre_hz = 1500;
  return r;
}

// sent.txt as the archive writer fills it, read back through its index: every message
// with its changes, whatever the index does not vouch for left out.
TEST(DeliveryArchive, SentMessagesReadBackWithTheirDelivery) {
  std::string file, index;
  const auto append = [&](const std::string& entry, SentRecord r) {
    r.start = file.size();
    if (!r.change) r.message_start = r.start;
    r.length = static_cast<std::uint32_t>(entry.size());
    r.entry_hash = ArchiveHash(entry);
    file += entry;
    index += EncodeSentRecord(r);
    return r.start;
  };
  SentMessageEntry one{MessageRecord(17, 0x9E25, 1767225600000), "abc\nde", "8/1000", ArchiveTime{2026, 1, 1, 3, 0, 0, 5}};
  const std::uint64_t first = append(FormatSentEntry(one), one.record);
  SentMessageEntry two{MessageRecord(18, 0x1111, 1767225660000), "second", "8/1000", ArchiveTime{2026, 1, 1, 3, 1, 0, 0}};
  two.record.delivery = SentDelivery::NotRequested;
  append(FormatSentEntry(two), two.record);
  SentRecord again = one.record;
  again.change = true;
  again.message_start = first;
  again.transmissions = 2;
  append(FormatSentChange(again, ArchiveTime{2026, 1, 1, 3, 0, 15, 0}), again);
  SentRecord done = again;
  done.delivery = SentDelivery::Confirmed;
  done.far_snr_db = -12;
  append(FormatSentChange(done, ArchiveTime{2026, 1, 1, 3, 0, 20, 0}), done);
  // A change whose message is not there, and a torn last record.
  SentRecord stray = done;
  stray.message_start = 999999;
  append(FormatSentChange(stray, ArchiveTime{}), stray);
  index += EncodeSentRecord(done).substr(0, 30);

  const std::vector<SentMessage> sent = ReadSentArchive(file, index);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].text, "abc\nde");
  EXPECT_EQ(sent[0].time, "2026-01-01 03:00:00");
  ASSERT_EQ(sent[0].changes.size(), 2u);
  EXPECT_EQ(sent[0].latest().delivery, SentDelivery::Confirmed);
  EXPECT_EQ(sent[0].latest().transmissions, 2);
  EXPECT_EQ(sent[0].latest().far_snr_db, -12);
  EXPECT_EQ(sent[0].record.keying, SentKeying::Cat);
  EXPECT_EQ(sent[0].record.centre_hz, 1500);
  EXPECT_EQ(sent[1].latest().delivery, SentDelivery::NotRequested);
  // The file reads as it is: the header lines say what happened.
  EXPECT_NE(file.find("Отправлено   № 17   CRC 9E25   8/1000   1500 Гц   PTT CAT"_cp1251), std::string::npos);
  EXPECT_NE(file.find("Доставлено (там -12 дБ), 2 передачи"_cp1251), std::string::npos);
  EXPECT_NE(file.find("UTC 2026-01-01 00:00:00.000"), std::string::npos);
  // An entry edited by hand is no longer vouched for.
  std::string edited = file;
  edited[edited.find("abc")] = 'x';
  EXPECT_EQ(ReadSentArchive(edited, index).size(), 1u);
  // Any byte of a record changed: that record is refused.
  const std::string record = EncodeSentRecord(done);
  for (std::size_t i = 0; i < record.size(); ++i) {
    std::string bad = record;
    bad[i] = static_cast<char>(bad[i] ^ 0x20);
    EXPECT_FALSE(DecodeSentRecord(bad)) << i;
  }
}

TEST(DeliveryArchive, TheWordsOfADelivery) {
  EXPECT_EQ(DeliveryText(SentDelivery::Confirmed, 1, -12.4, false), "Доставлено (там -12 дБ)"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::Confirmed, 1, 25, true), "Доставлено (там >= 25 дБ)"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::Confirmed, 1, NAN, false), "Доставлено"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::Unconfirmed, 3, NAN, false), "Не подтверждено (3 передачи)"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::Unconfirmed, 1, NAN, false), "Не подтверждено (1 передача)"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::Unconfirmed, 6, NAN, false), "Не подтверждено (6 передач)"_cp1251);
  EXPECT_EQ(DeliveryText(SentDelivery::NotRequested, 1, NAN, false), "Отправлено"_cp1251);
}

}  // namespace

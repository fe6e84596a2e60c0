// The station's archive writer: every frame delivered is written once, in order; one
// that cannot be written now waits, said in the station's notices, and is written when
// the archive can take it; what is still unwritten when the station closes is handed
// back.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/archive_files.h"
#include "app/archive_writer.h"
#include "app_test_util.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "link/sent_archive.h"
#include "tests/link/link_test_support.h"

namespace {

FrameReport FrameOf(const std::string& text) {
  FrameReport r;
  r.text = text;
  r.match = true;
  r.crc = linktest::Crc(text);
  const std::string digits = linktest::Hex4(r.crc);
  std::copy(digits.begin(), digits.end(), r.digits.begin());
  r.time = linktest::FixedTime();
  r.entry = FormatArchiveEntry(r.crc, r.digits.data(), true, reinterpret_cast<const unsigned char*>(text.c_str()), r.time);
  return r;
}

void Deliver(EventHub& hub, const std::string& text) {
  StationEvent e;
  e.kind = StationEventKind::Frame;
  e.frame = FrameOf(text);
  hub.Publish(e);
}

// The station's notices as they come, waiting at most `ms` for one holding `part`.
bool NoticeHolding(ListenerQueue& notices, const std::string& part, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  StationEvent e;
  while (std::chrono::steady_clock::now() < deadline)
    if (notices.WaitPop(e, 50) && e.kind == StationEventKind::Notice && e.text.find(part) != std::string::npos) return true;
  return false;
}

std::vector<std::string> ArchivedTexts(const std::string& folder) {
  std::vector<std::string> texts;
  for (const ArchiveRecord& r : ParseArchive(linktest::ReadFile(ArchivePath(folder)))) texts.push_back(r.text);
  return texts;
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// log.txt held locked by another program for longer than a writer waits, then let go;
// in its place a FIFO, then removed: the entries wait, in order, and are written once
// each as soon as the archive takes them.
TEST(ArchiveWriter, EntriesTheArchiveRefusesWaitAndAreWrittenInOrderWhenItTakesThem) {
  linktest::ScratchDir dir;
  const std::string log = ArchivePath(dir.path());
  EventHub hub;
  const auto notices = hub.Listen("notices", 256);
  ArchiveWriterThread writer(hub, MakeStationArchiveWriter(dir.path()));

  {
    SCOPED_TRACE("locked");
    const int fd = ::open(log.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Deliver(hub, "one");
    Deliver(hub, "two");
    EXPECT_TRUE(NoticeHolding(*notices, apptest::W("занят другой программой"), 8000));
    EXPECT_GE(writer.Waiting(), 1u);
    std::this_thread::sleep_for(std::chrono::seconds(3));  // longer than a writer waits for the lock
    EXPECT_TRUE(ArchivedTexts(dir.path()).empty());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    EXPECT_TRUE(NoticeHolding(*notices, apptest::W("Архив записан"), 8000));
    EXPECT_EQ(ArchivedTexts(dir.path()), (std::vector<std::string>{"one", "two"}));
  }
  {
    SCOPED_TRACE("a FIFO in its place");
    std::filesystem::remove(log);
    std::filesystem::remove(ArchiveIndexPath(log));
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    Deliver(hub, "three");
    EXPECT_TRUE(NoticeHolding(*notices, apptest::W("не обычный файл"), 8000));
    Deliver(hub, "four");
    EXPECT_TRUE(WaitFor([&] { return writer.Waiting() == 2; }, 8000));
    std::filesystem::remove(log);
    EXPECT_TRUE(NoticeHolding(*notices, apptest::W("Архив записан"), 8000));
    EXPECT_EQ(ArchivedTexts(dir.path()), (std::vector<std::string>{"three", "four"}));
  }
  EXPECT_TRUE(writer.Stop(0).empty());
}

// Closing with the archive still refused: the entries come back, in order.
TEST(ArchiveWriter, WhatCannotBeWrittenBeforeClosingIsHandedBack) {
  linktest::ScratchDir dir;
  const std::string log = ArchivePath(dir.path());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  EventHub hub;
  ArchiveWriterThread writer(hub, MakeStationArchiveWriter(dir.path()));
  Deliver(hub, "alpha");
  Deliver(hub, "beta");
  EXPECT_TRUE(WaitFor([&] { return writer.Waiting() == 2; }, 8000));
  const std::vector<FrameReport> left = writer.Stop(200);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].text, "alpha");
  EXPECT_EQ(left[1].text, "beta");
  const std::string said = UnwrittenEntriesText(left);
  EXPECT_NE(said.find("alpha"), std::string::npos);
  EXPECT_NE(said.find("beta"), std::string::npos);
}

// Delivery: a message that came again is not written again, its first entry's record is
// marked; the messages sent and the changes of their delivery go to sent.txt, and a
// sent.txt that cannot be written holds up no received entry.
TEST(ArchiveWriter, RepeatsAreMarkedAndSentMessagesKeptWithTheirDelivery) {
  linktest::ScratchDir dir;
  const std::string log = ArchivePath(dir.path());
  const std::string sent = SentArchivePath(dir.path());
  ASSERT_EQ(::mkfifo(sent.c_str(), 0600), 0);  // at first, sent.txt cannot be written
  EventHub hub;
  ArchiveWriterThread writer(hub, MakeStationArchiveWriter(dir.path()),
                             MakeStationDeliveryStores(dir.path(), [] { return SentKeying::Rts; }));
  StationEvent e;
  e.kind = StationEventKind::TransmitStarted;
  e.message = 5;
  e.text = "QSL?";
  e.transmit.confirm = true;
  e.transmit.number = 300;
  e.transmit.crc = linktest::Crc("QSL?");
  e.transmit.mode = 102;
  e.transmit.centre_hz = 1500;
  e.transmit.time_utc_ms = 1767225600000;
  e.transmit.time = ArchiveTime{2026, 1, 1, 3, 0, 0, 0};
  hub.Publish(e);
  FrameReport first = FrameOf("CQ");
  first.trailer = true;
  first.number = 7;
  first.time_utc_ms = 1767225601000;
  FrameReport again = first;
  again.came_again = true;
  again.time_utc_ms = 1767225631000;
  for (const FrameReport& f : {first, again}) {
    StationEvent frame;
    frame.kind = StationEventKind::Frame;
    frame.frame = f;
    hub.Publish(frame);
  }
  // The received entries are written while sent.txt waits.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<ArchiveEntry> entries = ReadWholeArchive(linktest::ReadFile(log), linktest::ReadFile(ArchiveIndexPath(log)));
    return entries.size() == 1 && entries[0].index && entries[0].index->came_again == 1;
  }, 8000));
  const std::vector<ArchiveEntry> entries = ReadWholeArchive(linktest::ReadFile(log), linktest::ReadFile(ArchiveIndexPath(log)));
  EXPECT_EQ(entries[0].record.text, "CQ");
  EXPECT_EQ(entries[0].index->number, 7);
  EXPECT_EQ(entries[0].index->came_again_utc_ms, 1767225631000);
  EXPECT_GE(writer.Waiting(), 1u);
  std::filesystem::remove(sent);
  e.transmit.transmission = 2;
  hub.Publish(e);
  StationEvent d;
  d.kind = StationEventKind::Delivery;
  d.message = 5;
  d.delivery = DeliveryReport{5, 300, e.transmit.crc, DeliveryState::Confirmed, DeliveryEnd::None, 2, -7.0, false, 3.5};
  hub.Publish(d);
  ASSERT_TRUE(WaitFor([&] { return writer.Waiting() == 0 && !ReadSentArchive(linktest::ReadFile(sent), linktest::ReadFile(ArchiveIndexPath(sent))).empty() &&
                                   ReadSentArchive(linktest::ReadFile(sent), linktest::ReadFile(ArchiveIndexPath(sent)))[0].changes.size() == 2; },
                      8000));
  const std::vector<SentMessage> messages = ReadSentArchive(linktest::ReadFile(sent), linktest::ReadFile(ArchiveIndexPath(sent)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "QSL?");
  EXPECT_EQ(messages[0].record.number, 300);
  EXPECT_EQ(messages[0].record.keying, SentKeying::Rts);
  EXPECT_EQ(messages[0].changes[0].delivery, SentDelivery::Waiting);
  EXPECT_EQ(messages[0].changes[0].transmissions, 2);
  EXPECT_EQ(messages[0].latest().delivery, SentDelivery::Confirmed);
  EXPECT_EQ(messages[0].latest().far_snr_db, -7.0);
  EXPECT_TRUE(writer.Stop(0).empty());
}

}  // namespace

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
#include "link/archive_reader.h"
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

}  // namespace

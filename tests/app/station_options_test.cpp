// The second settings file: what a good file gives, what a damaged or foreign one
// gives (defaults, per setting), and a write read back unchanged.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/station_options.h"
#include "app_test_util.h"
#include "platform/system.h"

namespace {

TEST(StationOptionsFile, EachLineSetsItsOwnSettingAndABadLineChangesNothing) {
  const StationOptions d;
  struct Case {
    const char* what;
    std::string text;
    StationOptions expected;
  };
  StationOptions all;
  all.mode = 106;
  all.centre_hz = 1250;
  all.tx_level_db = -6.5;
  all.receiver = "classic";
  all.ptt_method = "cat";
  all.rig_model = 2;
  all.rig_port = "127.0.0.1:4532";
  all.rig_speed = 9600;
  all.ptt_lead_ms = 120;
  StationOptions centre_only = d;
  centre_only.centre_hz = 1800;
  const Case cases[] = {
      {"empty", "", d},
      {"every key, spaces, CR LF, comments",
       "# c\r\nmode=106\r\n  centre_hz = 1250 \r\ntx_level_db=-6.5\nreceiver = classic\nptt_method = cat\n"
       "rig_model = 2\nrig_port = 127.0.0.1:4532\nrig_speed = 9600\nptt_lead_ms = 120",
       all},
      {"values out of range or malformed",
       "mode = 5\ncentre_hz = 99999\ntx_level_db = 3\nreceiver = fast\nptt_method = vox\nrig_model = -1\n"
       "rig_speed = 12x\nptt_lead_ms = nan\ntx_level_db = nan\ncentre_hz = 1500.5\ncentre_hz=",
       d},
      {"a bad line after a good one keeps the good one", "centre_hz = 1800\ncentre_hz = 5\n", centre_only},
      {"an earlier file's default receiver is the default, the deep one", "receiver = default\n", d},
      {"unknown keys, no '=', binary junk", std::string("colour = red\nmode\n\x01\xff\x00=1\n", 22), d},
      {"a port with a control byte", "rig_port = /dev/tty\x1bS0\n", d},
      {"a foreign file: init.ini's bytes", std::string("\xf5\x01\x00\x00\x91\x01\x00\x00", 8), d},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStationOptions(c.text), c.expected) << c.what;
}

TEST(StationOptionsFile, WrittenSettingsReadBackAndAMissingFileGivesDefaults) {
  apptest::ScratchDir dir;
  const std::string path = StationOptionsPath(platform::CurrentDirectory());
  EXPECT_EQ(path, (dir.path / "veskor.conf").string());
  EXPECT_EQ(ReadStationOptions(path), StationOptions{});

  StationOptions o;
  o.mode = 104;
  o.centre_hz = 700;
  o.tx_level_db = -12.0;
  o.receiver = "classic";
  o.ptt_method = "rts";
  o.rig_port = "/dev/ttyUSB0";
  ASSERT_TRUE(WriteStationOptions(path, o));
  EXPECT_EQ(ReadStationOptions(path), o);
  EXPECT_EQ(ParseStationOptions(FormatStationOptions(o)), o);
}

}  // namespace

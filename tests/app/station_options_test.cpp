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
  all.window_maximised = true;
  StationOptions centre_only = d;
  centre_only.centre_hz = 1800;
  const Case cases[] = {
      {"empty", "", d},
      {"every key, spaces, CR LF, comments",
       "# c\r\nmode=106\r\n  centre_hz = 1250 \r\ntx_level_db=-6.5\nreceiver = classic\nptt_method = cat\n"
       "rig_model = 2\nrig_port = 127.0.0.1:4532\nrig_speed = 9600\nptt_lead_ms = 120\nwindow_maximised = yes",
       all},
      {"values out of range or malformed",
       "mode = 5\ncentre_hz = 99999\ntx_level_db = 3\nreceiver = fast\nptt_method = vox\nrig_model = -1\n"
       "rig_speed = 12x\nptt_lead_ms = nan\ntx_level_db = nan\ncentre_hz = 1500.5\ncentre_hz=\nwindow_maximised = 1",
       d},
      {"a bad line after a good one keeps the good one", "centre_hz = 1800\ncentre_hz = 5\n", centre_only},
      {"an earlier file's default receiver is the default, the deep one", "receiver = default\n", d},
      {"unknown keys, no '=', binary junk", std::string("colour = red\nmode\n\x01\xff\x00=1\n", 22), d},
      {"a port with a control byte", "rig_port = /dev/tty\x1bS0\n", d},
      {"a foreign file: init.ini's bytes", std::string("\xf5\x01\x00\x00\x91\x01\x00\x00", 8), d},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStationOptions(c.text), c.expected) << c.what;
}

// Writing changes the values of the known keys and nothing else of the file.
TEST(StationOptionsFile, AnUpdateKeepsUnknownKeysCommentsAndLineEnds) {
  StationOptions o;
  o.mode = 104;
  o.centre_hz = 700;
  struct Case {
    const char* what;
    std::string old_text;
    std::string expected;
  };
  const std::string rest = "tx_level_db = -3.0\nreceiver = deep\nptt_method = none\nrig_model = 1\nrig_port = \n"
                           "rig_speed = 0\nptt_lead_ms = 50\nwaterfall_share = 0.450\nwindow_maximised = no\n";
  const Case cases[] = {
      {"comments, blank lines and an unknown key stay; missing keys are added at the end",
       "# mine\n\nmode = 102\nfuture_key = 7\n  # indented comment\n",
       "# mine\n\nmode = 104\nfuture_key = 7\n  # indented comment\ncentre_hz = 700\n" + rest},
      {"CR LF lines keep their ends; a last line without one gets one",
       "centre_hz=1500\r\nmode = 93\r\nx = y", "centre_hz = 700\r\nmode = 104\r\nx = y\n" + rest},
      {"every line of a key gets the value, so no later one overrides it",
       "mode = 93\nmode = 95\n", "mode = 104\nmode = 104\ncentre_hz = 700\n" + rest},
      {"a bad value is replaced", "mode = banana\n", "mode = 104\ncentre_hz = 700\n" + rest},
      {"an empty file gets the whole text", "", FormatStationOptions(o)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = UpdateStationOptionsText(c.old_text, o);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(ParseStationOptions(text), o);
  }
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

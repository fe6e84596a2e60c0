// The second settings file: what a good file gives, what a damaged or foreign one
// gives (defaults, per setting), and a write read back unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/station_options.h"
#include "app_test_util.h"
#include "platform/system.h"

namespace {

// Checks how station settings pass between text, struct and disk. Text is parsed into a
// StationOptions, where a line that can't be used leaves its setting as it was, and an update
// rewrites the known keys inside the old text. The file tests do the same through a path in a
// scratch directory, then cover a missing, an oversized and a read-only file. A refused write has
// to return false and leave the file as it was.
TEST(StationOptionsFile, EachLineSetsItsOwnSettingAndABadLineChangesNothing) {
  const StationOptions d;
  struct Case {
    const char* what;
    std::string text;
    StationOptions expected;
  };
  // Settings not assigned here keep their defaults, and the matching text below has no line for
  // them either.
  StationOptions all;
  all.mode = 106;
  all.centre_hz = 1250;
  all.tx_level_db = -6.5;
  all.receiver = "classic";
  all.only_my_centre = "on";
  all.ptt_method = "cat";
  all.rig_model = 2;
  all.rig_port = "127.0.0.1:4532";
  all.rig_speed = 9600;
  all.ptt_lead_ms = 120;
  all.waterfall_speed = "slow";
  all.waterfall_contrast = "high";
  all.window_maximised = true;
  all.input_device = "alsa_input.usb-codec.analog-mono";
  all.input_device_name = "USB Audio CODEC \xd0\x92\xd1\x85\xd0\xbe\xd0\xb4";  // "... Вход", UTF-8 as in the file
  // The '#' inside this value must survive parsing, as it opens a comment only at the start of a
  // line. The space before it also ends the \xb8 escape.
  all.output_device = "\xd0\x94\xd0\xb8\xd0\xbd\xd0\xb0\xd0\xbc\xd0\xb8\xd0\xba\xd0\xb8 #2";  // "Динамики #2"
  all.output_device_name = "Speakers";
  StationOptions centre_only = d;
  centre_only.centre_hz = 1800;
  // The strings holding a zero byte are given a length, since construction from a plain literal
  // would stop at that byte. The text with the good values ends without a newline, so the last
  // line must count at the end of input too.
  const Case cases[] = {
      {"empty", "", d},
      {"every key, spaces, CR LF, comments",
       "# c\r\nmode=106\r\n  centre_hz = 1250 \r\ntx_level_db=-6.5\nreceiver = classic\nonly_my_centre = on\nptt_method = cat\n"
       "rig_model = 2\nrig_port = 127.0.0.1:4532\nrig_speed = 9600\nptt_lead_ms = 120\n"
       "waterfall_speed = slow\nwaterfall_contrast=high\n"
       "input_device = alsa_input.usb-codec.analog-mono\ninput_device_name = USB Audio CODEC \xd0\x92\xd1\x85\xd0\xbe\xd0\xb4\n"
       "output_device = \xd0\x94\xd0\xb8\xd0\xbd\xd0\xb0\xd0\xbc\xd0\xb8\xd0\xba\xd0\xb8 #2\noutput_device_name = Speakers\n"
       "window_maximised = yes",
       all},
      {"values out of range or malformed",
       "mode = 5\ncentre_hz = 99999\ntx_level_db = 3\nreceiver = fast\nonly_my_centre = yes\nptt_method = vox\nrig_model = -1\n"
       "rig_speed = 12x\nptt_lead_ms = nan\ntx_level_db = nan\ncentre_hz = 1500.5\ncentre_hz=\n"
       "waterfall_speed = 20\nwaterfall_contrast = High\nwindow_maximised = 1\n",
       d},
      {"a bad line after a good one keeps the good one", "centre_hz = 1800\ncentre_hz = 5\n", centre_only},
      {"an earlier file's default receiver is the default, both receivers", "receiver = default\n", d},
      {"unknown keys, no '=', binary junk", std::string("colour = red\nmode\n\x01\xff\x00=1\n", 22), d},
      {"a port with a control byte", "rig_port = /dev/tty\x1bS0\n", d},
      {"a foreign file: init.ini's bytes", std::string("\xf5\x01\x00\x00\x91\x01\x00\x00", 8), d},
  };
  // The whole struct is compared, so a line that also disturbs another setting fails its case.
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
  // The lines an update appends after mode and centre_hz, in the order it writes them. The values
  // are those of settings o leaves at their defaults, so a changed default or a new key must be
  // entered here too.
  const std::string rest = "tx_level_db = -3.0\nreceiver = both\nonly_my_centre = off\nptt_method = none\nrig_model = 1\nrig_port = \n"
                           "rig_speed = 0\nptt_lead_ms = 50\nwaterfall_share = 0.450\nwaterfall_speed = normal\n"
                           "waterfall_contrast = normal\ninput_device = \n"
                           "input_device_name = \noutput_device = \noutput_device_name = \nwindow_maximised = no\n"
                           "api = off\napi_port = 7355\n";
  std::string crlf_rest;
  // Gives each line of rest a CR LF end, for the case whose old text uses them. That text stops at
  // "x = y" with no line end, so the update must finish this line before it appends.
  for (char c : rest) crlf_rest += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const Case cases[] = {
      {"comments, blank lines and an unknown key stay; missing keys are added at the end",
       "# mine\n\nmode = 102\nfuture_key = 7\n  # indented comment\n",
       "# mine\n\nmode = 104\nfuture_key = 7\n  # indented comment\ncentre_hz = 700\n" + rest},
      {"CR LF lines keep their ends, and lines added get them too",
       "centre_hz=1500\r\nmode = 93\r\nx = y", "centre_hz = 700\r\nmode = 104\r\nx = y\r\n" + crlf_rest},
      {"every line of a key gets the value, so no later one overrides it",
       "mode = 93\nmode = 95\n", "mode = 104\nmode = 104\ncentre_hz = 700\n" + rest},
      {"a bad value is replaced", "mode = banana\n", "mode = 104\ncentre_hz = 700\n" + rest},
      {"an empty file gets the whole text", "", FormatStationOptions(o)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = UpdateStationOptionsText(c.old_text, o);
    EXPECT_EQ(text, c.expected);
    // Reading the result must give o even where the old text had a repeated key or a value the
    // parser rejects.
    EXPECT_EQ(ParseStationOptions(text), o);
  }
}

TEST(StationOptionsFile, WrittenSettingsReadBackAndAMissingFileGivesDefaults) {
  apptest::ScratchDir dir;
  // The path comes from the current directory, and the next check expects it inside dir, so dir
  // has to be created first.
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
  // The same round trip without a file, which tells a fault in the text from one in reading or
  // writing the disk.
  EXPECT_EQ(ParseStationOptions(FormatStationOptions(o)), o);
}

// Reads raw bytes, so line ends compare exactly. A file that can't be opened gives an empty
// string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file larger than the reader takes is none of ours or a damaged one: nothing of it is
// read, and no write cuts it back to its first part.
TEST(StationOptionsFile, AFileOverTheLimitIsReadAsDefaultsAndNeverCut) {
  apptest::ScratchDir dir;
  const std::string path = (dir.path / "veskor.conf").string();
  StationOptions changed;
  changed.centre_hz = 900;
  // 70 KiB of real lines: known keys at the start, a comment and a key at the end.
  std::string text = "centre_hz = 1200\nmode = 104\n";
  while (text.size() < 70 * 1024) text += "# a long comment line of the operator's own notes\n";
  text += "rig_port = /dev/ttyUSB0\n# the end\n";
  std::ofstream(path, std::ios::binary) << text;
  platform::FileRead how{};
  // The first lines hold valid settings, so a reader that parsed only the part that fits would
  // return 1200 here, not the default centre.
  EXPECT_EQ(ReadStationOptions(path, &how), StationOptions{});
  EXPECT_EQ(how, platform::FileRead::TooLarge);
  EXPECT_FALSE(WriteStationOptions(path, changed));
  EXPECT_EQ(Contents(path), text);

  // At the limit exactly, the file is read and written as usual.
  std::string at_limit = "centre_hz = 1200\n";
  // The first line is 17 bytes, so the limit less 18 '#' characters and a final newline fill the
  // file to exactly the limit. The filler is one long comment line.
  at_limit += std::string(kMaxStationOptionsBytes - at_limit.size() - 1, '#') + "\n";
  std::ofstream(path, std::ios::binary | std::ios::trunc) << at_limit;
  EXPECT_EQ(ReadStationOptions(path, &how).centre_hz, 1200);
  EXPECT_EQ(how, platform::FileRead::Ok);

  // A 2 GB sparse file stays 2 GB.
  constexpr std::uintmax_t kSparse = std::uintmax_t{2} << 30;
  std::filesystem::resize_file(path, kSparse);
  EXPECT_EQ(ReadStationOptions(path, &how), StationOptions{});
  EXPECT_EQ(how, platform::FileRead::TooLarge);
  EXPECT_FALSE(WriteStationOptions(path, changed));
  // Only the size is compared, which avoids loading 2 GB into memory.
  EXPECT_EQ(std::filesystem::file_size(path), kSparse);
}

// A settings file the operator made read-only is left as it is, whoever runs the program
// (a superuser could rename over it).
TEST(StationOptionsFile, AReadOnlyFileIsNotReplaced) {
  apptest::ScratchDir dir;
  const std::string path = (dir.path / "veskor.conf").string();
  const std::string text = "# kept as it is\r\ncentre_hz = 1200\r\n";
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // A superuser could open the file for writing despite mode 0444, so a trial open would not
  // answer this.
  EXPECT_TRUE(platform::FileIsReadOnly(path));
  EXPECT_EQ(ReadStationOptions(path).centre_hz, 1200);
  StationOptions changed;
  changed.centre_hz = 900;
  EXPECT_FALSE(WriteStationOptions(path, changed));
  EXPECT_EQ(Contents(path), text);
  // The mode is checked as well as the bytes, since a replacement file could carry the same text
  // with other permissions.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0444));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_FALSE(platform::FileIsReadOnly(path));
  // The same write succeeds once the owner's write bit is back, so the refusal above came from the
  // mode alone.
  EXPECT_TRUE(WriteStationOptions(path, changed));
  const std::string written = Contents(path);
  // rfind from position 0 tests for a prefix: the comment stays first and centre_hz changes in
  // place, with the missing keys after them.
  EXPECT_EQ(written.rfind("# kept as it is\r\ncentre_hz = 900\r\n", 0), 0u) << written;
  for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
    EXPECT_EQ(written[at - 1], '\r') << "a line end without CR at " << at;
}

}  // namespace

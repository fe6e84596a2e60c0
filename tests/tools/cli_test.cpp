// veskor-cli as a program: what send writes, receive reads back, simulate
// reports, and how bad input is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <soxr.h>
#include <sys/stat.h>

#include <thread>

#include "cli_test_support.h"
#include "link/archive_reader.h"
#include "platform/cp1251.h"
#include "sim/channel_model.h"

namespace {

using clitest::JsonField;
using clitest::JsonRaw;
using clitest::Lines;
using clitest::RunCli;
using clitest::ScratchDir;

// Latin, Cyrillic (Ё and ё too), digits, punctuation with quotes and a
// backslash, a CR LF and a bare LF.
const std::string kMixed =
    "Call UA3ABC, tel. +7 (495) 123-45-67\r\n"
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! e-mail: op@example.org\n"
    "\xD0\x81\xD0\xB6 \xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 73! #$%&*()[]{}<>?/\\|~^_`'\";:=";

// One line without breaks, part Latin and part Cyrillic. The tests that alter the audio around the
// message use it, so a wrong byte in the text shows up there without the line-break rules that
// kMixed brings in.
const std::string kShort = "QTH Moscow, \xD0\xB4\xD0\xBE \xD1\x81\xD0\xB2\xD1\x8F\xD0\xB7\xD0\xB8 73";

// Runs send to write text as an audio file in the scratch directory and returns its path. The
// extra arguments go after the output option, so a caller can add a rate, mode or centre. The path
// comes back even when send fails, and the caller's next step then works on a missing or
// unfinished file.
std::string MakeSignal(const ScratchDir& dir, const std::string& name, const std::string& text,
                       std::vector<std::string> extra = {}) {
  const std::string path = dir / name;
  std::vector<std::string> args = {"send", text, "-o", path};
  args.insert(args.end(), extra.begin(), extra.end());
  const clitest::Run run = RunCli(dir, args);
  // An EXPECT and not an ASSERT: the ASSERT macros return without a value, which doesn't compile
  // in a function returning a string.
  EXPECT_EQ(run.status, 0) << run.err;
  return path;
}

// Converts mono 16-bit samples from one rate to another in a single soxr call, so there is no
// stream state to carry between blocks. The buffer starts larger than needed and is cut to the
// number of samples that soxr reports.
std::vector<int16_t> Resample(const std::vector<int16_t>& in, double from, double to) {
  // Room for the scaled length rounded up, and 16 more. For 8000 samples going from 8000 to 44100
  // Hz that is 44100 + 16 = 44116. soxr writes no more than the length it is given, so too small a
  // buffer would lose the end of the signal.
  std::vector<int16_t> out(static_cast<size_t>(std::ceil(static_cast<double>(in.size()) * to / from)) + 16);
  size_t made = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // soxr returns a null error pointer on success. The null passed after the input length declines
  // the count of consumed input, and the last two nulls select the default quality and threading.
  EXPECT_EQ(soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io, nullptr,
                         nullptr),
            nullptr);
  out.resize(made);
  return out;
}

TEST(CliRoundTrip, MixedTextComesBackByteForByteWithItsArchiveEntry) {
  ScratchDir dir;
  const std::string wav = MakeSignal(dir, "mixed.wav", kMixed);
  const clitest::Audio audio = clitest::ReadAudio(wav);
  EXPECT_EQ(audio.rate, 8000);
  EXPECT_EQ(audio.channels, 1);

  const std::string archive = dir / "log.txt";
  // The archive option and the JSON output are used in the same run, so the entry on disk and the
  // object on standard output describe the same reception and can be compared field by field
  // below.
  const clitest::Run json = RunCli(dir, {"receive", "--json", "--archive", archive, wav});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const std::vector<std::string> objects = Lines(json.out);
  ASSERT_EQ(objects.size(), 1u) << json.out;
  const std::string& m = objects[0];
  EXPECT_EQ(JsonField(m, "text"), kMixed);
  EXPECT_EQ(JsonRaw(m, "match"), "true");
  EXPECT_EQ(JsonField(m, "verdict"), "\xD0\xA3\xD1\x81\xD0\xBF\xD0\xB5\xD1\x88\xD0\xBD\xD0\xBE");  // Успешно
  // The two values are compared with each other and not with a constant, so the test doesn't have
  // to know how the check digits are computed.
  EXPECT_EQ(JsonField(m, "crc"), JsonField(m, "check_digits"));
  EXPECT_NEAR(std::stod(JsonRaw(m, "frequency_offset_hz")), 0.0, 3.0);
  // A signal without noise: above what the receiver tells apart, so its
  // SNR is a lower limit, flagged, and never null.
  EXPECT_NEAR(std::stod(JsonRaw(m, "snr")), 23.0, 0.01);
  EXPECT_EQ(JsonRaw(m, "snr_at_least"), "true");
  // The line is JSON with the documented members in their order.
  std::vector<std::string> keys;
  // ordered_json keeps the members in the order they were parsed. The plain nlohmann::json sorts
  // its keys, and the comparison below would then say nothing about the order on the line.
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(m);
  for (const auto& member : parsed.items()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "position_s", "verdict", "match", "crc", "check_digits", "text",
                                            "frequency_offset_hz", "snr", "snr_at_least", "archive_line", "time_source",
                                            "repaired", "from_repeat", "mode", "centre_hz", "heard_hz", "receivers", "time",
                                            "time_utc", "dial_hz", "rf_hz", "kind"}));
  EXPECT_EQ(parsed["mode"], "8/1000");
  EXPECT_EQ(parsed["centre_hz"], 1500);
  // The file's own time, local and UTC (a file just written: within a day of now); a
  // recording has no rig.
  ASSERT_TRUE(parsed["time_utc"].is_string()) << m;
  const std::string utc = parsed["time_utc"];
  // The clock value changes from run to run, so the lengths are checked. A date, a separator, a
  // time with milliseconds and the closing Z take 10 + 1 + 8 + 4 + 1 = 24 characters; the local
  // time has no Z and takes 23.
  EXPECT_EQ(utc.size(), 24u);
  EXPECT_EQ(utc.back(), 'Z');
  EXPECT_EQ(parsed["time"].get<std::string>().size(), 23u);
  EXPECT_TRUE(parsed["dial_hz"].is_null());
  EXPECT_TRUE(parsed["rf_hz"].is_null());

  // The archive holds exactly one entry: Windows-1251, every LF as CR LF,
  // its first line the one reported.
  const std::string text1251 = platform::Utf8ToCp1251(kMixed);
  std::string expanded;
  // The expansion looks at LF alone and doesn't check what stands before it. The bare LF in kMixed
  // becomes CR LF, while its first break, already CR LF, becomes CR CR LF, and the archive is
  // expected to hold exactly that.
  for (char c : text1251) expanded += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string first = platform::Utf8ToCp1251(JsonField(m, "archive_line"));
  // Comparing the whole file, and not searching in it, is what proves there is a single entry with
  // nothing before or after it: first line, empty line, text, empty line.
  EXPECT_EQ(clitest::ReadFile(archive), first + "\r\n\r\n" + expanded + "\r\n\r\n");
  // rfind with position 0 tests for a prefix. The escaped bytes are the verdict word in
  // Windows-1251, because first has already been converted from the UTF-8 of the JSON. The same
  // CRC is expected on both sides of the equals sign, since this message passed.
  EXPECT_EQ(first.rfind("------------   CRC " + JsonField(m, "crc") + " = " + JsonField(m, "crc") + " \xD3\xF1\xEF\xE5\xF8\xED\xEE  ", 0), 0u)
      << first;
  // Its index record beside it vouches for it, with the signal report of the JSON.
  const std::vector<ArchiveEntry> read = ReadWholeArchive(clitest::ReadFile(archive), clitest::ReadFile(archive + ".idx"));
  ASSERT_EQ(read.size(), 1u);
  // The index is optional, and the lines below dereference it, so the test has to stop here when
  // there is none.
  ASSERT_TRUE(read[0].index.has_value());
  EXPECT_TRUE(read[0].index->success);
  // 102 is the table number of the mode that the JSON calls 8/1000. The signal was sent without
  // --mode, so this also pins the default.
  EXPECT_EQ(read[0].index->mode, 102);
  EXPECT_EQ(read[0].index->receiver, ArchiveReceiver::Deep);  // the default receiver
  // The tolerance leaves room for one side being rounded to two decimals, which moves a value by
  // at most 0.005. The SNR below is compared in the same way.
  EXPECT_NEAR(read[0].index->frequency_offset_hz, std::stod(JsonRaw(m, "frequency_offset_hz")), 0.006);
  EXPECT_NEAR(read[0].index->snr_db, std::stod(JsonRaw(m, "snr")), 0.006);

  // Plain output: where the time stamps come from, the entry's first line, then the text.
  const clitest::Run plain = RunCli(dir, {"receive", wav});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const size_t note_end = plain.out.find('\n');
  EXPECT_EQ(plain.out.rfind("(время сообщений — по записи: её начало ", 0), 0u) << plain.out;
  // 19 is the length of the expected prefix: 12 dashes, 3 spaces and the 4 characters of "CRC "
  // with its space.
  EXPECT_EQ(plain.out.substr(note_end + 1, 19), "------------   CRC ");
  const size_t eol = plain.out.find('\n', note_end + 1);
  // The text is printed as it was sent, its own CR LF included. One LF then ends its last line and
  // another leaves an empty line after the entry.
  EXPECT_EQ(plain.out.substr(eol + 1), kMixed + "\n\n");
}

TEST(CliRoundTrip, StereoFlacAt44100DecodesFromTheChosenChannel) {
  ScratchDir dir;
  const clitest::Audio mono = clitest::ReadAudio(MakeSignal(dir, "short.wav", kShort));
  // 44100 / 8000 is 5.5125, not a whole number, so the receiver can't get back to the sent samples
  // by dropping some of them.
  const std::vector<int16_t> fast = Resample(mono.samples, 8000, 44100);
  // The signal on the second channel, a quiet unrelated tone on the first.
  clitest::Audio stereo{44100, 2, {}};
  for (size_t i = 0; i < fast.size(); ++i) {
    // Samples are interleaved, so each pass adds one frame, first channel and then second. The
    // tone's step of 0.05 radians a sample is about 351 Hz at 44100 Hz, and its peak of 300 is
    // about 41 dB below full scale.
    stereo.samples.push_back(static_cast<int16_t>(300 * std::sin(0.05 * static_cast<double>(i))));
    stereo.samples.push_back(fast[i]);
  }
  const std::string flac = dir / "stereo.flac";
  ASSERT_TRUE(clitest::WriteAudio(flac, stereo, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));

  // Channels are counted from 1 on the command line, so 2 picks the odd positions of the
  // interleaved samples.
  const clitest::Run run = RunCli(dir, {"receive", "--json", "--channel", "2", flac});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(JsonField(run.out, "text"), kShort);
  EXPECT_EQ(JsonRaw(run.out, "match"), "true");

  // The first channel carries no message; a third does not exist.
  const clitest::Run first = RunCli(dir, {"receive", flac});
  // Without --channel the first channel is read. Exit 1 means that the file was readable but held
  // no message, while the missing third channel below gives exit 2, the status for input that
  // can't be used.
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "veskor-cli: " + flac + ": сообщений не найдено\n");
  const clitest::Run third = RunCli(dir, {"receive", "--channel", "3", flac});
  EXPECT_EQ(third.status, 2);
  EXPECT_EQ(third.err, "veskor-cli: " + flac + ": в файле 2 канала, канала 3 нет\n");
}

TEST(CliRoundTrip, ShiftedBy137HzAt48000Decodes) {
  ScratchDir dir;
  const clitest::Audio sent = clitest::ReadAudio(MakeSignal(dir, "fast.wav", kShort, {"--rate", "48000"}));
  // The channel model below is set to 48000 as a constant. If the file had another rate, the shift
  // would come out scaled, so the test stops here.
  ASSERT_EQ(sent.rate, 48000);
  // The receiver's dial 137 Hz low: the whole signal 137 Hz up.
  ChannelModel channel;
  channel.SampleRate = 48000;
  channel.FrequencyShift = 137.0;
  channel.Preset();
  std::vector<double> in(sent.samples.begin(), sent.samples.end()), out;
  // The extra zeros give the model HilbertDelay more samples of input. An output that runs that
  // many samples behind its input then still contains the end of the signal.
  in.resize(in.size() + ChannelModel::HilbertDelay, 0.0);
  channel.Process(in.data(), in.size(), out);
  clitest::Audio shifted{48000, 1, {}};
  // The clamp has to come before the cast: 40000 would otherwise turn into -25536 in 16 bits, a
  // loud click, where it now becomes 32767. lround takes the nearest integer, while a bare cast
  // would cut towards zero.
  for (double x : out) shifted.samples.push_back(static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0))));
  const std::string wav = dir / "shifted.wav";
  ASSERT_TRUE(clitest::WriteAudio(wav, shifted, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

  const clitest::Run run = RunCli(dir, {"receive", "--json", wav});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(JsonField(run.out, "text"), kShort);
  // The receiver measures the offset where the tones are, not in bins.
  EXPECT_NEAR(std::stod(JsonRaw(run.out, "frequency_offset_hz")), 137.0, 3.0);
}

TEST(CliRoundTrip, EveryModeOfTheTableAtItsOwnCentre) {
  // The slow modes decide a block up to some 80 s after it was on the air:
  // receive must wait for them at the end of a file.
  ScratchDir dir;
  // Both ends are included, which makes 19 modes. The centre of 1800 Hz differs from the default
  // 1500, so a --centre ignored by one of the two commands would leave them at different places.
  for (int mode = 93; mode <= 111; ++mode) {
    const std::string m = std::to_string(mode);
    const std::string wav = MakeSignal(dir, "mode" + m + ".wav", "mode " + m, {"--mode", m, "--centre", "1800"});
    const clitest::Run run = RunCli(dir, {"receive", "--json", "--mode", m, "--centre", "1800", wav});
    // The checks in this loop don't stop the test, so a single run shows which of the modes fail.
    // The text carries the mode number, and a message from the wrong file would be noticed.
    EXPECT_EQ(run.status, 0) << "mode " << m << ": " << run.err;
    EXPECT_EQ(JsonField(run.out, "text"), "mode " + m) << run.out;
  }
}

// A file of two transmissions at different centres and modes, overlapping: receive
// reports each with its centre and its mode; --modes and --band narrow what it hears.
TEST(CliRoundTrip, TwoTransmissionsInOneFileEachWithItsCentreAndMode) {
  ScratchDir dir;
  const std::string one = "first at 1000 Hz de R1ABC", two = "second at 2700 Hz in 16/500 de R2XYZ";
  const clitest::Audio a = clitest::ReadAudio(MakeSignal(dir, "a.wav", one, {"--centre", "1000"}));
  const clitest::Audio b = clitest::ReadAudio(MakeSignal(dir, "b.wav", two, {"--mode", "16/500", "--centre", "2700"}));
  // The second begins 2 s after the first, both at half their level, in light noise.
  clitest::Audio mixed{8000, 1, std::vector<int16_t>(std::max(a.samples.size(), b.samples.size() + 16000) + 8000, 0)};
  // A fixed seed gives the same random sequence on each run. The engine's output is set by the C++
  // standard but that of normal_distribution is not, so the noise samples may differ between
  // standard libraries.
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (std::size_t i = 0; i < mixed.samples.size(); ++i) {
    double x = noise(rng);
    // Halving both signals keeps their sum within 16 bits even where two peaks meet, and the clamp
    // below is left to catch what the noise adds. 16000 samples at 8000 Hz are the 2 s of delay.
    if (i < a.samples.size()) x += 0.5 * a.samples[i];
    if (i >= 16000 && i - 16000 < b.samples.size()) x += 0.5 * b.samples[i - 16000];
    mixed.samples[i] = static_cast<int16_t>(std::lround(std::clamp(x, -32767.0, 32767.0)));
  }
  const std::string wav = dir / "two.wav";
  ASSERT_TRUE(clitest::WriteAudio(wav, mixed, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // Modes may be given by name or by number: 102 is 8/1000 and 104 is 16/500. The second message
  // is lost when its mode isn't listed or when the band ends below 2700 Hz. The first is required
  // in each row, even in the last, where 104 is the one mode listed: narrowing doesn't take away
  // the station's own mode.
  const struct {
    std::vector<std::string> narrowing;
    bool hears_second;
  } cases[] = {
      {{}, true},
      {{"--modes", "8/1000,16/500"}, true},
      {{"--modes", "102"}, false},
      {{"--band", "300:2000"}, false},
      {{"--band", "1000:3500", "--modes", "104"}, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"receive", "--json", wav};
    args.insert(args.end(), c.narrowing.begin(), c.narrowing.end());
    // With no narrowing the last argument is the path of the file, so a failure traced with that
    // path belongs to the first row.
    SCOPED_TRACE(args.back());
    const clitest::Run run = RunCli(dir, args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, nlohmann::json> heard;
    for (const std::string& line : Lines(run.out)) {
      const nlohmann::json j = nlohmann::json::parse(line);
      // Frames that fail their check are passed over, since a search of the whole band may report
      // some beside the real messages. The map is keyed by text, so the two messages may come in
      // either order, and a text reported again replaces its earlier entry.
      if (j["match"].get<bool>()) heard[j["text"].get<std::string>()] = j;
    }
    ASSERT_EQ(heard.count(one), 1u) << run.out;  // at 500 Hz below the centre: the centre's own receivers
    EXPECT_EQ(heard[one]["mode"], "8/1000");
    EXPECT_NEAR(heard[one]["heard_hz"].get<double>(), 1000.0, 3.0);
    EXPECT_EQ(heard.count(two), c.hears_second ? 1u : 0u) << run.out;
    if (!c.hears_second) continue;
    EXPECT_EQ(heard[two]["mode"], "16/500");
    EXPECT_NEAR(heard[two]["centre_hz"].get<double>(), 2700.0, 3.0);
    EXPECT_NEAR(heard[two]["heard_hz"].get<double>(), 2700.0, 3.0);
  }
  // One unknown name spoils the whole list, although 8/1000 beside it is valid. The options stand
  // after the file name here, which the command line accepts.
  const clitest::Run bad = RunCli(dir, {"receive", wav, "--modes", "8/1000,9/9"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--modes"), std::string::npos) << bad.err;
  // The band from 300 to 700 Hz is 400 Hz wide and can't hold a signal of 1000 Hz, so the
  // combination is refused with exit 2 before there is any question of finding messages.
  const clitest::Run narrow = RunCli(dir, {"receive", wav, "--band", "300:700", "--modes", "8/1000"});
  EXPECT_EQ(narrow.status, 2);
}

// A frame that fails away from the station's centre and mode (here a message cut off
// at 2700 Hz) is reported but not archived: the whole band's search reads noise and
// other modes' signals as such frames now and then. One cut off at the centre is
// archived as always.
TEST(CliRoundTrip, AFailingFrameAwayFromTheCentreIsReportedButNotArchived) {
  ScratchDir dir;
  const std::string away = "cut off at 2700 Hz in 16/500 de R2XYZ", here = "cut off at the centre de R1ABC";
  const clitest::Audio a = clitest::ReadAudio(MakeSignal(dir, "a.wav", away, {"--mode", "16/500", "--centre", "2700"}));
  const clitest::Audio b = clitest::ReadAudio(MakeSignal(dir, "b.wav", here));
  // The two rows are cut in the same way and differ in where and how they were sent, so the
  // expected difference in the archive comes from centre and mode alone. name is a C string here,
  // which is why it is wrapped in std::string before the suffix is added.
  for (const auto& [audio, name, text, archived] :
       {std::tuple{a, "away.wav", away, false}, std::tuple{b, "here.wav", here, true}}) {
    SCOPED_TRACE(name);
    // Its first two thirds, and silence after (long enough for the receivers to hear it
    // end): the frame never reaches its check digits.
    clitest::Audio cut{8000, 1, std::vector<int16_t>(audio.samples.begin(), audio.samples.begin() + audio.samples.size() * 2 / 3)};
    // 20 s of silence at 8000 samples a second.
    cut.samples.resize(cut.samples.size() + 20 * 8000, 0);
    const std::string wav = dir / name, archive = dir / (std::string(name) + ".log.txt");
    ASSERT_TRUE(clitest::WriteAudio(wav, cut, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const clitest::Run run = RunCli(dir, {"receive", "--json", "--archive", archive, wav});
    // A report is printed and the exit status is still 1: the status follows messages that passed
    // their check, not lines of output.
    ASSERT_EQ(run.status, 1) << run.err;  // no message passed; nothing went wrong with the archive
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    const nlohmann::json j = nlohmann::json::parse(lines.front());
    EXPECT_FALSE(j["match"].get<bool>());
    // The end of the message was never sent, so the comparison covers the first six characters,
    // "cut of" in both rows. They are ASCII, so bytes and characters agree.
    EXPECT_EQ(j["text"].get<std::string>().substr(0, 6), text.substr(0, 6));
    const std::string stored = clitest::ReadFile(archive);
    // Both sides are booleans, so one line demands the text in the archive for the row at the
    // centre and its absence for the other.
    EXPECT_EQ(stored.find(text.substr(0, 6)) != std::string::npos, archived) << stored;
  }
}

// simulate --also: three stations in one channel at once, each in its own mode at its
// own centre and level, the channel's shift and clock error over the sum; every message
// is reported with its mode and the centre it was heard at. Narrowed to one mode, the
// station hears only the first.
TEST(CliSimulate, AlsoMixesTransmissionsEachReportedWithItsModeAndCentre) {
  ScratchDir dir;
  const std::string first = "first de R1ABC op@example.org";
  const std::string second = "second in 16/500 de R2XYZ", third = "third 4/250";
  const struct {
    std::vector<std::string> narrowing;
    bool others_heard;
  } cases[] = {{{}, true}, {{"--modes", "8/1000"}, false}};
  for (const auto& c : cases) {
    // An --also value reads as text, centre, mode, level and delay: "@2700/16/500,-4+2.5" is 2700
    // Hz, mode 16/500, 4 dB below the first, starting 2.5 s later. "@700/95+6" gives the mode by
    // its number, leaves the level out and starts after 6 s. The narrowing options are appended
    // last.
    std::vector<std::string> args = {"simulate", first, "--snr", "-2", "--offset", "23", "--ppm", "40",
                                     "--also", second + "@2700/16/500,-4+2.5", "--also", third + "@700/95+6"};
    args.insert(args.end(), c.narrowing.begin(), c.narrowing.end());
    SCOPED_TRACE(c.narrowing.empty() ? "whole band" : "8/1000 alone");
    const clitest::Run run = RunCli(dir, args);
    // The status is 0 in the narrowed case too, where two of the three messages are lost: it
    // follows the first transmission.
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // 25 is the length of the second text, "second in 16/500 de R2XYZ", without the centre and the
    // rest of the --also value.
    EXPECT_NE(run.out.find("передано 2: 25 знаков, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", 16/500, центр 2700.0 Гц, -4.0 дБ к первой, начало через 2.5 с\n"), std::string::npos);
    EXPECT_NE(run.out.find("передача 1: принята, доля ошибочных знаков 0.0000"), std::string::npos) << run.out;
    // The expected places are the sent centres plus the 23 Hz of --offset: 1500 + 23, 2700 + 23
    // and 700 + 23. The clock error of 40 ppm adds about 0.1 Hz at 2700 Hz, well within the 3 Hz
    // allowed below.
    const struct {
      int number;
      std::string mode;
      double heard_hz;
    } sent[] = {{1, "8/1000", 1523}, {2, "16/500", 2723}, {3, "4/250", 723}};
    for (const auto& t : sent) {
      const std::string verdict = "передача " + std::to_string(t.number) + ": ";
      // The number and colon are searched together with the verdict. The word for "received" alone
      // would also be found inside "not received" and would let a lost message pass.
      EXPECT_NE(run.out.find(verdict + (c.others_heard || t.number == 1 ? "принята," : "не принята,")), std::string::npos)
          << run.out;
      // "           16/500, центр 2723.1 Гц, SNR -6.1 дБ: передача 2"
      const std::string tail = ": передача " + std::to_string(t.number) + "\n";
      // This finds the reception line that ends by naming the transmission. The verdict line has
      // the number before its colon, so the leading colon and the closing line break keep the two
      // apart.
      const size_t at = run.out.find(tail);
      if (!c.others_heard && t.number > 1) {
        EXPECT_EQ(at, std::string::npos) << run.out;
        continue;
      }
      ASSERT_NE(at, std::string::npos) << run.out;
      // Cuts out the line without its tail. If the line break before it is at 100 and the tail
      // begins at 150, the line starts at 101 and is 150 - 100 - 1 = 49 bytes long.
      const std::string line = run.out.substr(run.out.rfind('\n', at) + 1, at - run.out.rfind('\n', at) - 1);
      EXPECT_EQ(line.rfind("           " + t.mode + ", центр ", 0), 0u) << line;
      // stod stops at the first character that can't belong to a number, so the unit after the
      // frequency needs no trimming.
      EXPECT_NEAR(std::stod(line.substr(line.find("центр ") + std::string("центр ").size())), t.heard_hz, 3.0) << line;
    }
  }
}

TEST(CliSimulate, MinusFourDbCarries200CharactersWithoutError) {
  // 200 characters of Latin and Cyrillic text. With this text the first
  // character errors appear near -8 dB and whole frames are lost from -9 dB,
  // so -4 dB leaves a margin of about 4 dB.
  const std::string phrase =
      "CQ DX de UA3ABC: \xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC \xD0\xBD\xD0\xB0 \xD0\xB1\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB3"
      "\xD1\x83 \xD1\x80\xD0\xB5\xD0\xBA\xD0\xB8, QSL via op@example.org, tel. +7-495-123-45-67. ";
  std::vector<std::string> chars;  // the phrase's characters, each as UTF-8
  for (size_t i = 0; i < phrase.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are joined to the character before them.
    // For D0 BF the first byte gives C0 under the mask and opens a new character, and the second
    // gives 80 and is appended. The phrase begins with a Latin letter, so back() has an element by
    // the time it is needed.
    if ((static_cast<unsigned char>(phrase[i]) & 0xC0) == 0x80)
      chars.back() += phrase[i];
    else
      chars.emplace_back(1, phrase[i]);
  }
  std::string text;
  // The phrase is repeated by whole characters. Cutting the string at a byte count could split a
  // Cyrillic letter and leave invalid UTF-8.
  for (size_t i = 0; i < 200; ++i) text += chars[i % chars.size()];
  // Windows-1251 has one byte for each character, so the size after conversion is the character
  // count that the error rate below is worked out from.
  ASSERT_EQ(platform::Utf8ToCp1251(text).size(), 200u);
  ScratchDir dir;
  for (const char* seed : {"1", "2", "3"}) {
    const clitest::Run run = RunCli(dir, {"simulate", text, "--snr", "-4", "--seed", seed});
    EXPECT_EQ(run.status, 0) << "seed " << seed << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("доля ошибочных знаков: 0.0000 (ошибок: 0 из 200 знаков)"), std::string::npos)
        << "seed " << seed << "\n" << run.out;
    // The line breaks on both sides require the text as a complete line of its own, so a longer
    // text that merely contains it doesn't match.
    EXPECT_NE(run.out.find("\n" + text + "\n"), std::string::npos) << run.out;
  }
}

// The receivers' SNR, in dB in 2500 Hz, follows the channel's SNR within a
// decibel; beyond +23 dB it is that lower limit, said so.
TEST(CliSimulate, ReportedSnrFollowsTheChannelSnr) {
  ScratchDir dir;
  for (const char* receiver : {"deep", "classic"})
    for (const char* snr : {"-8", "0", "10", "20", "30"}) {
      SCOPED_TRACE(std::string(receiver) + " at " + snr + " dB");
      const clitest::Run run = RunCli(dir, {"simulate", "SNR check op@example.org 0123456789", "--snr", snr, "--seed",
                                            "11", "--offset", "-210", "--receiver", receiver});
      const std::string receiver_line = "приёмник:  сдвиг ";
      // The search starts at the receiver's line because the message itself begins with "SNR " and
      // the output may mention the channel's SNR earlier. If the receiver's line is missing, the
      // inner find gives npos, the outer one then finds nothing and the assertion below stops the
      // run.
      const size_t at = run.out.find("SNR ", run.out.find(receiver_line));
      ASSERT_NE(at, std::string::npos) << run.out;
      if (std::string(snr) == "30") {
        // Starting the search at the position already found and requiring that same position back
        // ties the limit to this field, not to some later text.
        EXPECT_EQ(run.out.find("SNR \u2265 +23.0 дБ в 2500 Гц", at), at) << run.out;
        continue;
      }
      // The 4 skips "SNR " and leaves stod at the sign or the first digit.
      EXPECT_NEAR(std::stod(run.out.substr(at + 4)), std::stod(snr), 1.0) << run.out;
      // The offset where the tones are, to a few hertz.
      const size_t offset = run.out.find(receiver_line);
      // size() counts bytes, not letters, which is right here because find also returns a byte
      // position, and the Cyrillic label takes two bytes a letter.
      EXPECT_NEAR(std::stod(run.out.substr(offset + receiver_line.size())), -210.0, 3.0) << run.out;
    }
}

// The deep receiver, the default, gets a message through a channel where the
// classic one loses it: white noise at -10 dB, and the poor two-path fading
// channel. Its JSON lines say how each frame passed.
TEST(CliSimulate, DeepReceiverCarriesWhatTheClassicLoses) {
  const std::string text = "R1ABC op@example.org +7 495 123-45-67";
  ScratchDir dir;
  const struct {
    std::vector<std::string> channel;
  } cases[] = {
      {{"--snr", "-10", "--offset", "90", "--seed", "4"}},
      {{"--snr", "-4", "--fading", "poor", "--seed", "2"}},
  };
  // Both receivers get the same text, channel options and seed, so the receiver is the one thing
  // that differs. The deep run has to come first, because the arguments are then extended in place
  // for the classic one.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"simulate", text};
    args.insert(args.end(), c.channel.begin(), c.channel.end());
    const clitest::Run deep = RunCli(dir, args);
    args.insert(args.end(), {"--receiver", "classic"});
    const clitest::Run classic = RunCli(dir, args);
    // The loss by the classic receiver is required as well. A milder channel that both receivers
    // pass would fail here, so a change to a row's SNR or seed needs both outcomes checked again.
    EXPECT_EQ(classic.status, 1) << classic.out;
    EXPECT_EQ(deep.status, 0) << deep.out;
    EXPECT_NE(deep.out.find("\n" + text + "\n"), std::string::npos) << deep.out;
  }
  // This run is checked for its description of the fading and not for its result: the exit status
  // is left open.
  const clitest::Run faded = RunCli(dir, {"simulate", text, "--fading", "moderate", "--snr", "10"});
  EXPECT_NE(faded.out.find("замирания: moderate, два луча через 1.0 мс, доплеровское расширение 0.5 Гц"),
            std::string::npos)
      << faded.out;
  const std::string wav = MakeSignal(dir, "deep.wav", text);
  const clitest::Run json = RunCli(dir, {"receive", "--json", wav});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(JsonField(json.out, "text"), text);
  EXPECT_NE(json.out.find("\"archive_line\":"), std::string::npos);
  // The search is in the raw line, so it also fixes the compact form without spaces and the order
  // of the two members. A signal without noise needs no repair and no repeat.
  EXPECT_NE(json.out.find(",\"repaired\":0,\"from_repeat\":false,"), std::string::npos) << json.out;
}

TEST(CliSimulate, HopelessChannelReportsTheLoss) {
  ScratchDir dir;
  const clitest::Run run = RunCli(dir, {"simulate", "abc", "--snr", "-30", "--seed", "7"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("принято:   сообщения нет"), std::string::npos) << run.out;
  // A lost message counts each of its characters as wrong: 3 of 3 for "abc", a rate of 1.0000 and
  // not an empty or undefined figure.
  EXPECT_NE(run.out.find("доля ошибочных знаков: 1.0000 (ошибок: 3 из 3 знаков)"), std::string::npos) << run.out;
}

// Each bad file: exit 2 and one line on standard error naming the file and the problem.
TEST(CliBadInput, EachBadFileIsNamedWithItsProblem) {
  ScratchDir dir;
  const std::string good = clitest::ReadFile(MakeSignal(dir, "good.wav", "abc"));
  clitest::WriteFile(dir / "empty.wav", "");
  // The header is kept whole and still promises the full length, which is how the cut can be
  // noticed.
  clitest::WriteFile(dir / "truncated.wav", good.substr(0, good.size() / 2));
  clitest::WriteFile(dir / "notes.wav", "these are notes, not audio\n");
  // 20 bytes cover the RIFF head of 12 bytes and the 8-byte head of the chunk after it, so the
  // file is recognisable as audio but can't be read.
  clitest::WriteFile(dir / "header.wav", good.substr(0, 20));
  // The arguments of WavHeader are the sample rate, the WAV format code, the bits per sample and
  // the size of the data in bytes. Code 1 is integer PCM and 3 is floating point, as used for the
  // files below.
  std::string rate0 = clitest::WavHeader(0, 1, 16, 2000) + std::string(2000, '\0');
  clitest::WriteFile(dir / "rate0.wav", rate0);
  std::string floats = clitest::WavHeader(8000, 3, 32, 16);
  // The error counts samples from 0, so the NaN in second place is reported as sample 1. The
  // infinity in the next file stands at index 2 and is reported as 2.
  const float values[4] = {0.25f, NAN, -0.25f, 0.0f};
  floats.append(reinterpret_cast<const char*>(values), sizeof values);
  clitest::WriteFile(dir / "nan.wav", floats);
  std::string infinite = clitest::WavHeader(8000, 3, 32, 16);
  const float inf_values[4] = {0.25f, 0.5f, -INFINITY, 0.0f};
  infinite.append(reinterpret_cast<const char*>(inf_values), sizeof inf_values);
  clitest::WriteFile(dir / "inf.wav", infinite);
  clitest::WriteFile(dir / "nodata.wav", clitest::WavHeader(8000, 1, 16, 0));
  // One finite but absurd sample at 44100 Hz: the resampler would turn it into NaN.
  std::vector<double> absurd(4410, 0.0);
  absurd[1000] = 1e100;
  clitest::WriteFile(dir / "absurd.wav", clitest::WavHeader(44100, 3, 64, 4410 * 8) +
                                             std::string(reinterpret_cast<const char*>(absurd.data()), 4410 * 8));
  clitest::WriteFile(dir / "rate1.wav", clitest::WavHeader(1, 1, 16, 64) + std::string(64, '\0'));
  // One hertz below the lowest accepted rate of 4000 Hz, to hold the limit at its exact value.
  clitest::WriteFile(dir / "rate3999.wav", clitest::WavHeader(3999, 1, 16, 8000) + std::string(8000, '\0'));
  // 2^31 samples of 2 bytes make 4294967296 bytes, one more than a 32-bit size field can hold, so
  // the size has to come through the 64-bit field of RF64. The ull suffix matters as well:
  // shifting a plain int this far would not give 2^31.
  clitest::WriteFile(dir / "rf64.wav", clitest::Rf64Header(8000, 1ull << 31) + std::string(8192, '\0'));
  // Nothing ever writes to this FIFO. Opening it for reading in the ordinary way would wait for a
  // writer, so the refusal has to come from the file's type.
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  // The same audio in other formats, cut in half.
  const clitest::Audio abc = clitest::ReadAudio(dir / "good.wav");
  for (const auto& [name, format] : {std::pair{"whole.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                     std::pair{"whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                     std::pair{"whole.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
    ASSERT_TRUE(clitest::WriteAudio(dir / name, abc, format));
    const std::string bytes = clitest::ReadFile(dir / name);
    // substr(5) drops "whole" and keeps the extension, so whole.flac becomes cut.flac. The names
    // in the table below depend on this.
    clitest::WriteFile(dir / ("cut" + std::string(name).substr(5)), bytes.substr(0, bytes.size() / 2));
  }

  const struct {
    std::string name;
    std::string problem;
  } cases[] = {
      {"missing.wav", "нет такого файла"},
      {"empty.wav", "пустой файл"},
      {"truncated.wav", "обрезан: заголовок обещает "},
      {"notes.wav", "не звуковой файл (формат не распознан)"},
      {"header.wav", "звуковой файл не читается ("},
      {"rate0.wav", "частота дискретизации 0"},
      {"nan.wav", "NaN в отсчёте 1"},
      {"inf.wav", "бесконечное значение в отсчёте 2"},
      {"nodata.wav", "в файле нет звука"},
      {"absurd.wav", "нелепое значение (больше 1e6 полных шкал) в отсчёте 1000"},
      {"rate1.wav", "частота дискретизации 1 Гц слишком мала для сигнала (нужно не меньше 4000 Гц)"},
      {"rate3999.wav", "частота дискретизации 3999 Гц слишком мала"},
      {"rf64.wav", "обрезан: заголовок обещает 4294967296 байт звука, в файле 8192"},
      {"fifo.wav", "это FIFO, а не обычный файл"},
      {"/dev/zero", "это устройство, а не обычный файл"},
      {".", "это папка"},
      {"cut.aiff", "обрезан: заголовок обещает "},
      {"cut.flac", "обрезан"},
      {"cut.ogg", "обрезан"},
  };
  for (const auto& c : cases) {
    // A name with a leading slash is a real device and is used as it stands; the rest lie in the
    // scratch directory, where "." stands for the directory itself. /dev/zero never ends, so it
    // too has to be refused by its type.
    const std::string path = c.name[0] == '/' ? c.name : dir / c.name;
    const clitest::Run run = RunCli(dir, {"receive", path}, "/dev/null", 60);
    EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    // The prefix has to contain the path exactly as it was given, since the user may have passed
    // several files.
    EXPECT_EQ(run.err.rfind("veskor-cli: " + path + ": ", 0), 0u) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.problem), std::string::npos) << c.name << ": " << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << c.name << ": " << run.err;
  }
}

TEST(CliBadInput, BadFileAmongGoodOnesLeavesTheGoodOnesDecoded) {
  ScratchDir dir;
  const std::string one = MakeSignal(dir, "one.wav", "first message");
  const std::string two = MakeSignal(dir, "two.wav", "second message");
  clitest::WriteFile(dir / "bad.wav", "not audio at all");
  const std::string archive = dir / "log.txt";
  // The bad file stands between the two good ones, so the second message proves that work goes on
  // after an error. The status is still 2: one unusable file outweighs the messages that were
  // received.
  const clitest::Run run = RunCli(dir, {"receive", "--json", "--archive", archive, one, dir / "bad.wav", two});
  EXPECT_EQ(run.status, 2);
  // The slash binds tighter than the plus, so the path is put together before the strings are
  // joined.
  EXPECT_EQ(run.err, "veskor-cli: " + dir / "bad.wav" + ": не звуковой файл (формат не распознан)\n");
  const std::vector<std::string> objects = Lines(run.out);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(JsonField(objects[0], "file"), one);
  EXPECT_EQ(JsonField(objects[0], "text"), "first message");
  EXPECT_EQ(JsonField(objects[1], "file"), two);
  EXPECT_EQ(JsonField(objects[1], "text"), "second message");
  const std::string log = clitest::ReadFile(archive);
  // The end of the first entry and the dashes that open the next are matched together, which shows
  // that the entries follow each other directly, with nothing written for the bad file.
  EXPECT_NE(log.find("\r\n\r\nfirst message\r\n\r\n------------"), std::string::npos);
  // 18 is 14 characters of "second message" and the two CR LF pairs after it.
  EXPECT_EQ(log.substr(log.size() - 18), "second message\r\n\r\n");
}

TEST(CliBadInput, TruncatedRecordingKeepsTheMessagesItHolds) {
  ScratchDir dir;
  clitest::Audio both = clitest::ReadAudio(MakeSignal(dir, "one.wav", "first message"));
  const clitest::Audio two = clitest::ReadAudio(MakeSignal(dir, "two.wav", "second message"));
  // One second of silence at 8000 Hz separates the two messages.
  both.samples.resize(both.samples.size() + 8000, 0);
  both.samples.insert(both.samples.end(), two.samples.begin(), two.samples.end());
  ASSERT_TRUE(clitest::WriteAudio(dir / "both.wav", both, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  // Cut inside the second message.
  const std::string bytes = clitest::ReadFile(dir / "both.wav");
  // A sample takes two bytes, so dropping as many bytes as the second signal has samples removes
  // half of it. With 80000 samples, 80000 of its 160000 bytes go. The first message and the pause
  // stay untouched.
  clitest::WriteFile(dir / "cut.wav", bytes.substr(0, bytes.size() - two.samples.size()));

  const clitest::Run run = RunCli(dir, {"receive", "--json", dir / "cut.wav"});
  // Both results are expected together: the complete message on standard output, and status 2 with
  // an error line for the cut.
  EXPECT_EQ(run.status, 2);
  ASSERT_EQ(Lines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(JsonField(run.out, "text"), "first message");
  EXPECT_EQ(run.err.rfind("veskor-cli: " + dir / "cut.wav" + ": обрезан: заголовок обещает ", 0), 0u) << run.err;
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
}

TEST(CliBadInput, TextTheStationCannotSendIsRefused) {
  ScratchDir dir;
  clitest::WriteFile(dir / "star.txt", "abc \xE2\x98\x85");
  // Positions count characters from 1, not bytes: the low quote of the simulate row takes three
  // bytes but counts once, so the bad letter after "quoted " is number 9. Broken UTF-8 is the
  // exception and is located by byte. U+0457 has a byte in Windows-1251 but no code on the air,
  // while U+2605 lacks even the byte, hence the two wordings. The literal "a\x01" "b" is split
  // because b would otherwise be read as another hex digit.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"send", "abc \xD1\x97 5", "-o", dir / "x.wav"},  // Ukrainian yi: a letter, and no stand-in
       "veskor-cli: знак 5, U+0457 «\xD1\x97», не передаётся кодом знаков\n"},
      {{"send", "--text-file", dir / "star.txt", "-o", dir / "x.wav"},
       "veskor-cli: " + dir / "star.txt" + ": знак 5, U+2605 «\xE2\x98\x85», не имеет байта в Windows-1251\n"},
      {{"send", "a\x01" "b", "-o", dir / "x.wav"}, "veskor-cli: знак 2, U+0001, не передаётся кодом знаков\n"},
      {{"send", "ab\xC3", "-o", dir / "x.wav"}, "veskor-cli: неверный UTF-8 в байте 3\n"},
      {{"send", "", "-o", dir / "x.wav"}, "veskor-cli: текст пуст\n"},
      {{"send", "\xC2\xAD", "-o", dir / "x.wav"}, "veskor-cli: текст пуст\n"},  // a soft hyphen alone
      {{"simulate", "\xE2\x80\x9E" "quoted \xD1\x97"},
       "veskor-cli: знак 9, U+0457 «\xD1\x97», не передаётся кодом знаков\n"},
      {{"send", "--text-file", dir / "none.txt", "-o", dir / "x.wav"},
       "veskor-cli: " + dir / "none.txt" + ": файл текста не читается\n"},
  };
  for (const auto& c : cases) {
    const clitest::Run run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.err, c.err);
  }
  // The send rows name the same output file, so one check after the loop shows that none of the
  // refusals created it.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.wav"));
}

TEST(CliBadInput, BadArgumentsExitTwo) {
  ScratchDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"transmit"},
           {"send", "abc"},
           {"receive", "--snr", "3", "x.wav"},
           {"receive", "--mode", "150", "x.wav"},
           {"send", "abc", "-o", "x.wav", "--centre", "3700"},
           {"send", "abc", "-o", "x.wav", "--rate", "fast"},
       }) {
    const clitest::Run run = RunCli(dir, args);
    // The first row is empty, and args[0] would then read past the end of the vector.
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(run.err.rfind("veskor-cli: ", 0), 0u) << run.err;
  }
}

// Each bad command line: exit 2, nothing on standard output, and one line on
// standard error saying what is wrong.
TEST(CliBadInput, BadArgumentsAreNamedOnOneLine) {
  ScratchDir dir;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, "не указана команда"},
      {{"transmit", "abc"}, "неизвестная команда «transmit»"},
      {{"--loud"}, "неизвестный параметр --loud"},
      {{"receive", "--loud", "x.wav"}, "неизвестный параметр --loud"},
      {{"receive", "--snr", "3", "x.wav"}, "параметр --snr не относится к команде receive"},
      {{"simulate", "abc", "--json"}, "параметр --json не относится к команде simulate"},
      {{"receive", "--json=maybe", "x.wav"}, "параметр --json не принимает такого значения"},
      {{"send", "abc", "-o", "x.wav", "--rate", "fast"}, "неверное значение «fast» для --rate (от 4000 до 768000 Гц)"},
      {{"send", "abc", "-o", "x.wav", "--rate=3999"}, "неверное значение «3999» для --rate (от 4000 до 768000 Гц)"},
      {{"send", "abc", "-o", "x.wav", "--rate", "4000", "--centre", "1800"},
       "при частоте дискретизации 4000 Гц сигнал до 2300 Гц не помещается в файл: нужно не меньше 4600 Гц"},
      {{"send", "abc", "-o", "x.wav", "--mode", "9/1000"},
       "неверное значение «9/1000» для --mode (номер 93–111 или тоны/полоса, например 8/1000)"},
      {{"send", "abc", "-o", "x.wav", "--mode", "150"}, "режима 150 нет в таблице режимов (93–111)"},
      {{"send", "abc", "-o", "x.wav", "--centre", "3700.5"},
       "при центре 3700.5 Гц сигнал шириной 1000 Гц выходит за пределы 0–4000 Гц"},
      {{"send", "abc"}, "для send нужен -o ФАЙЛ (или -o - для стандартного вывода)"},
      {{"receive", "--channel", "0", "x.wav"}, "неверное значение «0» для --channel (1 — первый канал)"},
      {{"simulate", "abc", "--snr", "-61"}, "неверное значение «-61» для --snr (от -60 до 100 дБ)"},
      {{"simulate", "abc", "--ppm", "1e9"}, "неверное значение «1e9» для --ppm (от -10000 до 10000)"},
      {{"simulate", "abc", "--seed", "-1"}, "неверное значение «-1» для --seed (целое от 0)"},
      {{"receive", "--centre", "nan", "x.wav"}, "неверное значение «nan» для --centre"},
      {{"simulate", "abc", "--snr"}, "параметру --snr нужно значение"},
      {{"simulate", "abc", "--fading", "stormy"},
       "неверное значение «stormy» для --fading (good, moderate, poor или flutter)"},
      {{"simulate", "abc", "--also", "op@example.org"},
       "неверное значение «op@example.org» для --also (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например "
       "«op@example.org@2100/16/500,-6+3»)"},
      {{"simulate", "abc", "--also", "x@2000/9/1000"},
       "неверное значение «x@2000/9/1000» для --also (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например "
       "«op@example.org@2100/16/500,-6+3»)"},
      {{"simulate", "abc", "--also", "x@2000,-61"},
       "неверное значение «x@2000,-61» для --also (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например "
       "«op@example.org@2100/16/500,-6+3»)"},
      {{"simulate", "abc", "--also", "x@2000+601"},
       "неверное значение «x@2000+601» для --also (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например "
       "«op@example.org@2100/16/500,-6+3»)"},
      {{"simulate", "abc", "--also", "x@2000+1+2"},
       "неверное значение «x@2000+1+2» для --also (ТЕКСТ@ЦЕНТР[/РЕЖИМ][,ДБ][+С], например "
       "«op@example.org@2100/16/500,-6+3»)"},
      {{"simulate", "abc", "--also", "x@3600"}, "--also «x@3600»: при центре 3600 Гц сигнал шириной 1000 Гц выходит за пределы 0–4000 Гц"},
      {{"simulate", "abc", "--also", "x@2000/150"}, "--also «x@2000/150»: режима 150 нет в таблице режимов (93–111)"},
      {{"simulate", "abc", "--also", "\xE2\x98\x85@2000"},
       "--also «\xE2\x98\x85@2000»: знак 1, U+2605 «\xE2\x98\x85», не имеет байта в Windows-1251"},
      {{"simulate", "abc", "--also"}, "параметру --also нужно значение"},
      {{"receive", "--receiver", "fast", "x.wav"}, "неверное значение «fast» для --receiver (both, deep или classic)"},
      {{"send", "abc", "-o", "x.wav", "--receiver", "deep"}, "параметр --receiver не относится к команде send"},
      {{"devices", "extra"}, "команда devices не принимает операндов"},
      {{"help", "transmit"}, "неизвестная команда «transmit»"},
  };
  for (const auto& c : cases) {
    const clitest::Run run = RunCli(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.out, "") << c.err;
    // The full text is compared, so a change of wording in the program, or of a limit it quotes,
    // has to be repeated in the table.
    EXPECT_EQ(run.err, "veskor-cli: " + c.err + "\n");
  }
}

TEST(CliHelp, EachCommandListsItsOwnOptions) {
  ScratchDir dir;
  // Options are looked for as plain substrings. Listing "--mode" under lacks therefore rules out
  // "--modes" as well.
  const struct {
    std::string command;
    std::vector<std::string> has, lacks;
  } cases[] = {
      {"send", {"ТЕКСТ", "-o,--output", "--text-file", "--rate", "--mode", "--centre"}, {"--snr", "--json", "--receiver"}},
      {"receive", {"ФАЙЛ", "--channel", "--archive", "--json", "--mode", "--centre", "--receiver"}, {"--rate", "--snr", "--fading"}},
      {"simulate", {"ТЕКСТ", "--text-file", "--snr", "--offset", "--ppm", "--seed", "--mode", "--fading", "--repeat", "--receiver",
                    "--also", "--band", "--modes"},
       {"--rate", "--json"}},
      {"devices", {}, {"--mode", "--json"}},
  };
  for (const auto& c : cases) {
    const clitest::Run run = RunCli(dir, {c.command, "--help"});
    EXPECT_EQ(run.status, 0) << c.command << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.command;
    EXPECT_NE(run.out.find("Использование: veskor-cli " + c.command + " "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nПараметры:\n"), std::string::npos) << run.out;
    // Descriptions start in one column, however many bytes the names before them take.
    for (const std::string& line : Lines(run.out)) {
      // Keeps the lines that name an option or operand. Headings have no indent of two spaces,
      // continuation lines have a third space, and a line under 32 bytes has no description beside
      // its name.
      if (line.rfind("  ", 0) != 0 || line.size() < 32 || line[2] == ' ') continue;
      size_t column = 0, i = 0;
      // Walks byte by byte but counts characters, since continuation bytes add nothing to the
      // column: an indented "ТЕКСТ" takes 12 bytes and 7 columns. The loop ends just after the
      // 30th character, which has to be a space, and the next one has to begin the description.
      for (; i < line.size() && column < 30; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
      EXPECT_TRUE(line[i - 1] == ' ' && line[i] != ' ') << line;
    }
    for (const std::string& option : c.has) EXPECT_NE(run.out.find(option), std::string::npos) << c.command << ' ' << option;
    for (const std::string& option : c.lacks) EXPECT_EQ(run.out.find(option), std::string::npos) << c.command << ' ' << option;
    // The help command shows the same, and -h is --help.
    EXPECT_EQ(RunCli(dir, {"help", c.command}).out, run.out) << c.command;
    EXPECT_EQ(RunCli(dir, {c.command, "-h"}).out, run.out) << c.command;
  }
}

TEST(CliHelp, UsageTextAndVersion) {
  ScratchDir dir;
  const clitest::Run help = RunCli(dir, {"help"});
  EXPECT_EQ(help.status, 0);
  // The general help opens with this word in lower case on a line of its own, while the help of a
  // single command begins with a capital and names the command on the same line.
  EXPECT_EQ(help.out.rfind("использование:\n", 0), 0u) << help.out;
  for (const char* command : {"send", "receive", "simulate", "devices"})
    EXPECT_NE(help.out.find(std::string("  veskor-cli ") + command), std::string::npos) << command;
  for (const char* flag : {"--help", "-h"}) {
    const clitest::Run run = RunCli(dir, {flag});
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_EQ(run.out, help.out) << flag;
  }
  // The second row gives receive no file, which would normally be an error, so the version has to
  // be answered before the operands are checked.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--version"}, {"receive", "--version"}}) {
    const clitest::Run run = RunCli(dir, args);
    EXPECT_EQ(run.status, 0) << args.size();
    EXPECT_EQ(run.out, std::string("veskor-cli ") + VESKOR_VERSION + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// After the command, a word that names a command, a negative number or
// anything after "--" is an operand; options take "=value" too.
TEST(CliArguments, WordsAfterTheCommandAreOperands) {
  ScratchDir dir;
  // In each row the operand comes last, and the checks take it from there as the text to be sent.
  // A new row has to keep that order and have at least two elements, because args[1] is read
  // below.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"simulate", "help"},
           {"simulate", "--offset=20", "devices"},
           {"simulate", "-73"},
           {"simulate", "--seed", "2", "--", "--snr"},
       }) {
    const clitest::Run run = RunCli(dir, args);
    const std::string text = args.back();
    EXPECT_EQ(run.status, 0) << text << ": " << run.err;
    // The text on its own line, followed at once by an error rate of zero, shows that the word was
    // sent as a message and neither run as a command nor read as an option.
    EXPECT_NE(run.out.find("\n" + text + "\nдоля ошибочных знаков: 0.0000"), std::string::npos) << run.out;
    if (args[1] == "--offset=20") {
      EXPECT_NE(run.out.find("сдвиг +20.0 Гц"), std::string::npos) << run.out;
    }
  }
}

TEST(CliReceive, AudioWithoutAMessageExitsOne) {
  ScratchDir dir;
  const std::string quiet = dir / "quiet.wav";
  // Five seconds of zeros: a valid file with sound data in it, unlike the file without any data
  // that is refused with status 2.
  ASSERT_TRUE(clitest::WriteAudio(quiet, clitest::Audio{8000, 1, std::vector<int16_t>(8000 * 5, 0)},
                                  SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const clitest::Run run = RunCli(dir, {"receive", quiet});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "veskor-cli: " + quiet + ": сообщений не найдено\n");
}

// "-" reads standard input: redirected from a file, or a pipe, which cannot be
// read twice, so float samples are checked as they come.
TEST(CliReceive, StandardInputFromAFileOrAPipe) {
  ScratchDir dir;
  const std::string good = MakeSignal(dir, "good.wav", kShort);
  const clitest::Audio audio = clitest::ReadAudio(good);
  std::vector<float> floats(audio.samples.begin(), audio.samples.end());
  // Dividing by 32768 brings the 16-bit range to -1 up to just under 1, the full scale of
  // floating-point WAV.
  for (float& x : floats) x /= 32768.0f;
  // Builds a complete floating-point WAV in memory. The data size is 4 bytes a sample, and the
  // header has to agree with what follows or the file would count as cut.
  const auto float_wav = [&](const std::vector<float>& samples) {
    return clitest::WavHeader(8000, 3, 32, static_cast<uint32_t>(samples.size() * 4)) +
           std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4);
  };
  std::vector<float> poisoned = floats;
  // The bad sample is 100 from the end, so nearly the whole signal has been read by the time it
  // turns up. A check of the first block alone would miss it.
  poisoned[poisoned.size() - 100] = NAN;
  const std::string pipe = dir / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const struct {
    const char* name;
    std::string bytes;
    bool through_pipe;
    int status;
    std::string err;
  } cases[] = {
      {"16-bit file", clitest::ReadFile(good), false, 0, ""},
      {"16-bit pipe", clitest::ReadFile(good), true, 0, ""},
      {"float pipe", float_wav(floats), true, 0, ""},
      {"float pipe with NaN", float_wav(poisoned), true, 2,
       "veskor-cli: -: NaN в отсчёте " + std::to_string(poisoned.size() - 100) + "\n"},
  };
  for (const auto& c : cases) {
    clitest::Run run;
    if (c.through_pipe) {
      // The writer opens the pipe once veskor-cli's standard input does.
      std::thread writer([&] { clitest::WriteFile(pipe, c.bytes); });
      // Opening a FIFO waits for the other end, and RunCli doesn't return until the program is
      // done. The writer therefore has to be running in its own thread before this call; writing
      // first in this thread would block for good.
      run = RunCli(dir, {"receive", "--json", "-"}, pipe, 60);
      // The thread holds references to the row and the path, and the next row uses the same FIFO,
      // so it has to be finished before the loop goes on.
      writer.join();
    } else {
      clitest::WriteFile(dir / "in.wav", c.bytes);
      run = RunCli(dir, {"receive", "--json", "-"}, dir / "in.wav", 60);
    }
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.name;
    // Standard output is checked for the good inputs alone. After the NaN the test asks for the
    // status and the error line and leaves open what was printed before it.
    if (c.status == 0) {
      ASSERT_EQ(Lines(run.out).size(), 1u) << c.name << ": " << run.out;
      EXPECT_EQ(JsonField(run.out, "file"), "-") << c.name;
      EXPECT_EQ(JsonField(run.out, "text"), kShort) << c.name;
    }
  }
}

// Run under a private sound server (see CMakeLists.txt): two null sinks.
TEST(CliDevices, ListsTheServersDevicesWithTheMenuIds) {
  ScratchDir dir;
  const clitest::Run run = RunCli(dir, {"devices"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Stops the test before the fixed positions below are read from a list that is too short.
  ASSERT_GE(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "входы");
  EXPECT_EQ(lines[1], "  401  \xD0\x92\xD1\x85\xD0\xBE\xD0\xB4 \xD0\xBF\xD0\xBE \xD1\x83\xD0\xBC\xD0\xBE\xD0\xBB\xD1\x87\xD0\xB0\xD0\xBD\xD0\xB8\xD1\x8E");
  // The number of the first real input is fixed, but its name is not tied to it: the name is
  // looked for anywhere in the output.
  EXPECT_NE(run.out.find("  402  "), std::string::npos);
  EXPECT_NE(run.out.find("Loopback"), std::string::npos);
  // The heading and the number are searched together, so the outputs have to start at 501 directly
  // below their heading.
  EXPECT_NE(run.out.find("выходы\n  501  "), std::string::npos);
  // Here the number, the name and the end of the line are matched as one, which fixes the order of
  // the two sinks and excludes anything added after their names.
  EXPECT_NE(run.out.find("  502  Loopback\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  503  Second\n"), std::string::npos) << run.out;
}

}  // namespace

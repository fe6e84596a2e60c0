// The frame check with second choices on its own: what it puts back, and how
// few texts it tries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "link/second_choice.h"
#include "link/link_test_support.h"
#include "station/received_code.h"

namespace {

struct Received {
  std::vector<int32_t> body;
  std::array<int32_t, 4> digits{};
};

// The body and digits of a frame of `text` as a receiver without doubts gives them.
Received Sent(const std::string& text) {
  const std::vector<int32_t> frame = linktest::Frame(text);  // 5 marker codes, body, 22, 4 digits
  Received r;
  r.body.assign(frame.begin() + 5, frame.end() - 5);
  for (size_t i = 0; i < 4; i++) r.digits[i] = frame[frame.size() - 4 + i];
  return r;
}

TEST(SecondChoice, ABlocksRunnerUpIsPutBackWhole) {
  // Two neighbours wrong with one margin: one block whose runner-up changes
  // both. Taken one at a time neither would match.
  const std::string text = "callsign R1ABC";
  const Received sent = Sent(text);
  Received got = sent;
  got.body[3] = PackReceivedCode('x', sent.body[3], 1.25);
  got.body[4] = PackReceivedCode('y', sent.body[4], 1.25);
  got.body[9] = PackReceivedCode(sent.body[9], 'Q', 6.0);  // right, with a far runner-up
  const SecondChoiceRepair repair = RepairWithSecondChoices(got.body.data(), static_cast<int>(got.body.size()), got.digits);
  ASSERT_TRUE(repair.found);
  EXPECT_EQ(repair.replaced, 2);
  EXPECT_EQ(DecodeBody(repair.body.data(), static_cast<int>(repair.body.size())), text);
  EXPECT_EQ(repair.tries, 1);
}

TEST(SecondChoice, TriesOnlyLikelyTextsAndNeverMoreThanTheBound) {
  const std::string text = "QTH Moskva 73";
  const Received sent = Sent(text);
  const int count = static_cast<int>(sent.body.size());
  // Every character in doubt with a wrong runner-up, at margins of noise: no
  // text is likely enough to try.
  Received noise = sent;
  for (int i = 0; i < count; i++) noise.body[static_cast<size_t>(i)] = PackReceivedCode('z', 'q', 0.5 + 0.01 * i);
  EXPECT_EQ(RepairWithSecondChoices(noise.body.data(), count, noise.digits).tries, 0);
  // Two close doubts: neither alone is the likelier half of what went wrong.
  Received two = sent;
  two.body[2] = PackReceivedCode('z', 'q', 0.2);
  two.body[6] = PackReceivedCode('z', 'q', 0.4);
  EXPECT_EQ(RepairWithSecondChoices(two.body.data(), count, two.digits).tries, 0);
  // One close doubt and a far one, both wrong: the close one is tried, once;
  // never more than kMaxTries texts, which bounds the chance of a wrong one
  // by kMaxTries 2^-16.
  Received close = sent;
  close.body[2] = PackReceivedCode('z', 'q', 0.3);
  close.body[6] = PackReceivedCode('z', 'q', 4.0);
  const SecondChoiceRepair repair = RepairWithSecondChoices(close.body.data(), count, close.digits);
  EXPECT_FALSE(repair.found);
  EXPECT_EQ(repair.tries, 1);
  EXPECT_LE(repair.tries, kMaxTries);
  EXPECT_LE(kFalseRepairBound, 1e-4);
}

TEST(SecondChoice, RunnersUpThatCannotHaveBeenSentAreNotDoubts) {
  const std::string text = "ab";
  const Received sent = Sent(text);
  const int count = static_cast<int>(sent.body.size());
  const struct {
    const char* what;
    bool digit;   // the doubt is in the check digits, else in the body
    int runner;   // its runner-up
  } cases[] = {
      {"the end marker in the body", false, 22},
      {"a lower-case hex digit", true, 'a'},
      {"a letter among the digits", true, 'G'},
  };
  for (const auto& c : cases) {
    Received got = sent;
    if (c.digit)
      got.digits[1] = PackReceivedCode('0' + (sent.digits[1] == '0'), c.runner, 0.5);
    else
      got.body[0] = PackReceivedCode('z', c.runner, 0.5);
    EXPECT_EQ(RepairWithSecondChoices(got.body.data(), count, got.digits).tries, 0) << c.what;
  }
}

}  // namespace

#include "link/second_choice.h"

#include <algorithm>
#include <cstdio>

#include "link/character_code.h"
#include "link/check_value.h"
#include "station/received_code.h"

namespace {

constexpr int kMarker = 22;

bool IsCheckDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A body code the character code can have sent: a text character or a shift.
bool IsBodyCode(int c) {
  if (c == kMarker || c > 127) return false;
  if (c == kShiftIn || c == kShiftOut) return true;
  int shift = kShiftLatin;
  int shifted = kShiftCyrillic;
  return DecodeCharacter(c, &shift) != 0 || DecodeCharacter(c, &shifted) != 0;
}

struct Doubt {
  int position;  // body index, or count + digit index
  int alternative;
  double margin;
};

bool Matches(const std::string& text, const std::array<unsigned char, 4>& digits) {
  const uint16_t crc = Crc16X25(reinterpret_cast<const unsigned char*>(text.data()),
                                           static_cast<unsigned long>(text.size()));
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(crc));
  for (int i = 0; i < 4; ++i)
    if (static_cast<unsigned char>(expected[i]) != digits[static_cast<std::size_t>(i)]) return false;
  return true;
}

}  // namespace

std::string DecodeBody(const int32_t* body, int count) {
  std::string text;
  int shift = kShiftLatin;
  for (int i = 0; i < count; ++i) {
    const int c = DecodeCharacter(ReceivedCode(body[i]), &shift);
    if (c != 0) text.push_back(static_cast<char>(c));
  }
  return text;
}

SecondChoiceRepair RepairWithSecondChoices(const int32_t* body, int count, const std::array<int32_t, 4>& digits) {
  SecondChoiceRepair repair;
  std::vector<Doubt> doubts;
  for (int i = 0; i < count; ++i) {
    const double margin = ReceivedMargin(body[i]);
    const int alt = ReceivedAlternative(body[i]);
    if (margin > 0 && margin < kMaxMargin && IsBodyCode(alt)) doubts.push_back({i, alt, margin});
  }
  for (int d = 0; d < 4; ++d) {
    const int32_t v = digits[static_cast<std::size_t>(d)];
    const double margin = ReceivedMargin(v);
    const int alt = ReceivedAlternative(v);
    if (margin > 0 && margin < kMaxMargin && IsCheckDigit(alt)) doubts.push_back({count + d, alt, margin});
  }
  std::sort(doubts.begin(), doubts.end(), [](const Doubt& a, const Doubt& b) { return a.margin < b.margin; });
  if (doubts.size() > static_cast<std::size_t>(kMaxCandidates)) doubts.resize(kMaxCandidates);
  const int n = static_cast<int>(doubts.size());

  // Every set of one, two or three doubts, least total margin first, at most kMaxTries.
  struct Trial {
    double margin;
    int members[3];
    int size;
  };
  std::vector<Trial> trials;
  for (int a = 0; a < n; ++a) {
    trials.push_back({doubts[a].margin, {a, 0, 0}, 1});
    for (int b = a + 1; b < n; ++b) {
      trials.push_back({doubts[a].margin + doubts[b].margin, {a, b, 0}, 2});
      for (int c = b + 1; c < n; ++c)
        trials.push_back({doubts[a].margin + doubts[b].margin + doubts[c].margin, {a, b, c}, 3});
    }
  }
  std::stable_sort(trials.begin(), trials.end(), [](const Trial& x, const Trial& y) { return x.margin < y.margin; });
  if (trials.size() > static_cast<std::size_t>(kMaxTries)) trials.resize(kMaxTries);

  std::vector<int32_t> codes(body, body + count);
  for (int32_t& c : codes) c = ReceivedCode(c);
  std::array<unsigned char, 4> plainDigits{};
  for (int d = 0; d < 4; ++d) plainDigits[static_cast<std::size_t>(d)] = static_cast<unsigned char>(ReceivedCode(digits[static_cast<std::size_t>(d)]));
  for (const Trial& t : trials) {
    repair.tries++;
    std::vector<int32_t> tryCodes = codes;
    std::array<unsigned char, 4> tryDigits = plainDigits;
    for (int k = 0; k < t.size; ++k) {
      const Doubt& d = doubts[static_cast<std::size_t>(t.members[k])];
      if (d.position < count)
        tryCodes[static_cast<std::size_t>(d.position)] = d.alternative;
      else
        tryDigits[static_cast<std::size_t>(d.position - count)] = static_cast<unsigned char>(d.alternative);
    }
    if (Matches(DecodeBody(tryCodes.data(), count), tryDigits)) {
      repair.found = true;
      repair.replaced = t.size;
      repair.body = std::move(tryCodes);
      repair.digits = tryDigits;
      return repair;
    }
  }
  return repair;
}

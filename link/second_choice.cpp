#include "link/second_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frame/frame_format.h"
#include "link/character_code.h"
#include "link/check_value.h"
#include "station/received_code.h"

namespace {

using frame::IsCheckDigit;

// A body code the character code can have sent: a text character or a shift.
bool IsBodyCode(int c) {
  if (c == frame::kEndMarker || c > 127) return false;
  if (c == kShiftIn || c == kShiftOut) return true;
  int shift = kShiftLatin;
  int shifted = kShiftCyrillic;
  return DecodeCharacter(c, &shift) != 0 || DecodeCharacter(c, &shifted) != 0;
}

// Characters put back together: positions in the frame (body index, or
// count + digit index) and their runners-up, of one margin.
struct Doubt {
  int first = 0;  // first position
  int size = 0;   // positions first .. first + size - 1
  int alternatives[kMaxGroup] = {};
  double margin = 0;
};

struct Candidate {
  double likelihood;  // share of the failed frame's chance
  int doubts[2];
  int count;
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

// The doubts of a frame: runs of neighbouring positions (never across the
// end marker between body and digits) with one margin, each runner-up
// fitting its place.
std::vector<Doubt> FindDoubts(const int32_t* body, int count, const std::array<int32_t, 4>& digits) {
  const auto value = [&](int at) { return at < count ? body[at] : digits[static_cast<std::size_t>(at - count)]; };
  const auto fits = [&](int at, int alt) { return at < count ? IsBodyCode(alt) : IsCheckDigit(alt); };
  std::vector<Doubt> doubts;
  for (int at = 0; at < count + 4; ++at) {
    const int32_t v = value(at);
    const double margin = ReceivedMargin(v);
    if (!(margin > 0)) continue;
    Doubt* last = doubts.empty() ? nullptr : &doubts.back();
    const bool joins = last != nullptr && last->first + last->size == at && last->margin == margin &&
                       last->size < kMaxGroup && (at != count || count == 0);
    if (!joins) {
      doubts.push_back(Doubt());
      last = &doubts.back();
      last->first = at;
      last->margin = margin;
    }
    last->alternatives[last->size++] = fits(at, ReceivedAlternative(v)) ? ReceivedAlternative(v) : -1;
  }
  // A doubt with a runner-up that cannot have been sent there cannot be the
  // text sent; nor can one hardly likelier than nothing.
  std::vector<Doubt> usable;
  for (const Doubt& d : doubts) {
    bool fit = d.margin < kMaxMargin;
    for (int i = 0; i < d.size; ++i) fit = fit && d.alternatives[i] >= 0;
    if (fit) usable.push_back(d);
  }
  return usable;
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
  return RepairWithSecondChoices(body, count, digits, kMinLikelihood);
}

SecondChoiceRepair RepairWithSecondChoices(const int32_t* body, int count, const std::array<int32_t, 4>& digits,
                                           double minLikelihood) {
  SecondChoiceRepair repair;
  const std::vector<Doubt> doubts = FindDoubts(body, count, digits);
  if (doubts.empty()) return repair;

  // With the margins as log-likelihood ratios, the chance that exactly the
  // doubts of a set were wrong (and their runners-up right) is
  // e^-(their margins) / prod over all doubts (1 + e^-margin); the received
  // text itself has 1 / prod. Given the frame failed, every candidate's
  // share is its chance over (1 - 1 / prod).
  double logProduct = 0;
  for (const Doubt& d : doubts) logProduct += std::log1p(std::exp(-d.margin));
  const double failed = -std::expm1(-logProduct);
  if (!(failed > 0)) return repair;
  const auto share = [&](double margins) { return std::exp(-margins - logProduct) / failed; };
  std::vector<Candidate> candidates;
  const int n = static_cast<int>(doubts.size());
  for (int a = 0; a < n; ++a) {
    const double one = share(doubts[a].margin);
    if (one >= minLikelihood) candidates.push_back({one, {a, 0}, 1});
    for (int b = a + 1; b < n; ++b) {
      const double two = share(doubts[a].margin + doubts[b].margin);
      if (two >= minLikelihood) candidates.push_back({two, {a, b}, 2});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.likelihood > y.likelihood; });
  if (candidates.size() > static_cast<std::size_t>(kMaxTries)) candidates.resize(kMaxTries);

  std::vector<int32_t> codes(body, body + count);
  for (int32_t& c : codes) c = ReceivedCode(c);
  std::array<unsigned char, 4> plainDigits{};
  for (int d = 0; d < 4; ++d)
    plainDigits[static_cast<std::size_t>(d)] = static_cast<unsigned char>(ReceivedCode(digits[static_cast<std::size_t>(d)]));
  for (const Candidate& c : candidates) {
    repair.tries++;
    std::vector<int32_t> tryCodes = codes;
    std::array<unsigned char, 4> tryDigits = plainDigits;
    int replaced = 0;
    for (int k = 0; k < c.count; ++k) {
      const Doubt& d = doubts[static_cast<std::size_t>(c.doubts[k])];
      for (int i = 0; i < d.size; ++i, ++replaced) {
        const int at = d.first + i;
        if (at < count)
          tryCodes[static_cast<std::size_t>(at)] = d.alternatives[i];
        else
          tryDigits[static_cast<std::size_t>(at - count)] = static_cast<unsigned char>(d.alternatives[i]);
      }
    }
    if (Matches(DecodeBody(tryCodes.data(), count), tryDigits)) {
      repair.found = true;
      repair.replaced = replaced;
      repair.body = std::move(tryCodes);
      repair.digits = tryDigits;
      return repair;
    }
  }
  return repair;
}

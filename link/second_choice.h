#pragma once
// The frame check with second choices. A receiver that weighs its decisions
// passes, with each code, its runner-up and how much less likely it is (a
// log-likelihood margin, station/received_code.h). A block of Olivia carries
// several characters at once, and its runner-up is a whole other block: the
// characters it changes come with the same margin, next to each other, and
// are put back together (a doubt). When a frame fails its check, the texts
// made by putting back one or two doubts are tried, the likeliest first.
//
// Repair must not mislead. A wrong text passes the 16-bit check with
// probability 2^-16 (the check's values spread evenly over texts that differ
// from the one sent), so trying n texts takes a wrong one with probability at
// most n 2^-16. Hence only texts likely to be the one sent are tried: with
// margins m (natural log), a candidate that puts back doubts of total margin
// M is the sent text with probability about e^-M / prod(1 + e^-m) over all
// doubts of the frame; given that the frame failed (the received text is
// wrong), a candidate is tried only when that share is at least
// kMinLikelihood, a half. The shares of different candidates are the
// chances of different events, so no more than two can reach a half: at
// most kMaxTries = 2 texts per failed frame, and the chance that a failed
// frame is repaired into a wrong text is at most 2 2^-16 = 3.1e-5, whatever
// the frame. In practice a frame whose received text is wrong in one block
// whose runner-up stands out gets one try; a frame full of doubts (noise, or
// a signal far too weak) or with two doubts of its own gets none.
// Only doubts whose runners-up fit the frame (text codes in the body,
// upper-case hex digits in the check digits, never the marker) count.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SecondChoiceRepair {
  bool found = false;
  int replaced = 0;                   // characters taken from their second choice
  int tries = 0;                      // texts checked
  std::vector<int32_t> body;          // the repaired body codes (plain codes)
  std::array<unsigned char, 4> digits{};  // the repaired check digits
};

constexpr int kMaxTries = 2;
constexpr double kMaxMargin = 12.0;      // natural-log units: a runner-up less likely than this is no doubt
constexpr double kMinLikelihood = 0.5;   // least share of a failed frame's chance a tried text must have
constexpr int kMaxGroup = 8;             // characters a block's runner-up may change at once

// The bound kMaxTries gives: the most a failed frame can be wrongly repaired.
constexpr double kFalseRepairBound = kMaxTries / 65536.0;

// Windows-1251 text of received body codes (their low bytes) through the shift code.
std::string DecodeBody(const int32_t* body, int count);

// Looks for a repair of a frame whose text does not match its digits.
SecondChoiceRepair RepairWithSecondChoices(const int32_t* body, int count, const std::array<int32_t, 4>& digits);
// The same with another least likelihood (for measuring the choice of kMinLikelihood).
SecondChoiceRepair RepairWithSecondChoices(const int32_t* body, int count, const std::array<int32_t, 4>& digits,
                                           double minLikelihood);

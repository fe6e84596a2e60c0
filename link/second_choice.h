#pragma once
// The frame check with second choices. A receiver that weighs its decisions
// passes, with each code, its runner-up and how much less likely it is
// (station/received_code.h). When a frame fails its check, the least sure
// characters of the body and of the check digits are replaced by their
// runners-up, one, two or three at a time, the least unlikely combinations
// first, and the first combination whose text matches its check digits is
// taken.
//
// The number of combinations tried is bounded (kMaxTries): every wrong one
// passes the 16-bit check with probability 2^-16, so a frame that is not
// repairable is wrongly taken with probability below kMaxTries / 65536. Only
// characters whose runner-up is close (margin below kMaxMargin) and fits the
// frame (a text code for the body, an upper-case hex digit for the check
// digits, never the marker) are candidates.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SecondChoiceRepair {
  bool found = false;
  int replaced = 0;                   // characters taken from their second choice
  int tries = 0;                      // combinations checked
  std::vector<int32_t> body;          // the repaired body codes (plain codes)
  std::array<unsigned char, 4> digits{};  // the repaired check digits
};

constexpr int kMaxTries = 64;
constexpr int kMaxCandidates = 10;  // least sure characters considered
constexpr double kMaxMargin = 12.0; // natural-log units

// Windows-1251 text of received body codes (their low bytes) through the shift code.
std::string DecodeBody(const int32_t* body, int count);

// Looks for a repair of a frame whose text does not match its digits.
SecondChoiceRepair RepairWithSecondChoices(const int32_t* body, int count, const std::array<int32_t, 4>& digits);

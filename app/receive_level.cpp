/*
 * Keeps the latest peaks in a ring and counts rows since the last overload; the caption is worked
 * out from both on request.
 */
#include "app/receive_level.h"

#include <algorithm>
#include <cstdio>

#include "text/cp1251_literal.h"

using namespace text::literals;

void ReceiveLevel::Add(float peak_dbfs) {
  recent_[static_cast<std::size_t>(slot_)] = peak_dbfs;
  slot_ = (slot_ + 1) % kPeakRows;
  // The count stops at kOverloadRows, so it cannot overflow during a long quiet spell.
  if (peak_dbfs >= kOverloadDbfs)
    rows_since_overload_ = 0;
  else if (rows_since_overload_ < kOverloadRows)
    ++rows_since_overload_;
}

double ReceiveLevel::PeakDbfs() const { return *std::max_element(recent_.begin(), recent_.end()); }

std::string ReceiveLevel::Caption() const {
  if (Overload()) return "ПЕРЕГРУЗКА"_cp1251;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", PeakDbfs());
  return text;
}

// The receive level the waterfall shows: the peak of the captured audio over the last
// second, from the peaks of the station's waterfall rows (station/waterfall_rows.h, twenty
// a second), and an overload while a peak reached kOverloadDbfs within the last two
// seconds (the sound card's input at or next to full scale: the signal is clipped).
// GUI thread.
#pragma once

#include <array>
#include <string>

class ReceiveLevel {
 public:
  static constexpr double kOverloadDbfs = -0.5;
  static constexpr int kPeakRows = 20;      // one second of rows
  static constexpr int kOverloadRows = 40;  // two seconds

  void Add(float peak_dbfs);
  // The largest peak of the last second, dBFS (-120: silence, or nothing yet).
  double PeakDbfs() const;
  bool Overload() const { return rows_since_overload_ < kOverloadRows; }
  // The caption beside the bar: "-12.3 dBFS", or "ПЕРЕГРУЗКА" (Windows-1251) while overloaded.
  std::string Caption() const;

 private:
  std::array<float, kPeakRows> recent_ = Silence();
  int slot_ = 0;
  int rows_since_overload_ = kOverloadRows;

  static std::array<float, kPeakRows> Silence() {
    std::array<float, kPeakRows> a{};
    a.fill(-120.0f);
    return a;
  }
};

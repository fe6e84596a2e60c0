#pragma once
// Three-stage low-pass filter with a little feedback into the second stage.
// No constructor: arrays of it are not initialised; owners clear them
// (assign 0) before the first Process.
template <class Type>
struct LowPass3_Filter {
  Type Stage1;
  Type Stage2;
  Type Stage3;  // the filter's output

  // All three stages become Value.
  LowPass3_Filter& operator=(int Value) {
    Stage1 = Stage2 = Stage3 = Type(Value);
    return *this;
  }

  // One step: each stage follows the one before it with the coefficient
  // 2 Weight; the second stage is pushed further by Gain times the third
  // stage's correction.
  void Process(Type Input, double Weight, double Gain) {
    const double W = Weight + Weight;
    const Type D1 = Input - Stage1;
    const Type D2 = Stage1 - Stage2;
    const Type D3 = Stage2 - Stage3;
    Stage1 += W * D1;
    Stage2 += W * D2;
    Stage3 += W * D3;
    Stage2 += Gain * (W * D3);
  }
};

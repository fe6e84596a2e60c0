#pragma once
// The input end every MFSK receiver shares: audio at InputRate goes through
// the rate converter into a queue at ModemRate, and each complete window of
// WindowSize samples passes the noise limiter (MFSK_InputProcessor). What a
// receiver does with a window is its own business: it hands a function that
// takes the window as it came (converted, before the limiter) and the
// limiter's cleaned output, which lags the window by WindowSize/2 samples.
//
// A receiver that wants the windows as they came only (Limiting false)
// does without the limiter, which is then never built or run; one that
// wants the samples untouched when the two rates are the same (Filtering
// false) does without the converter's low-pass filter too (it takes 0.8 dB
// off at 2250 Hz, 2.5 dB more at 1000 Hz: a tilt across the band).
//
// Input samples are limited on the way in: one beyond kInputLimit is clipped
// to it and one that is not finite counts as 0, so that no sum in a receiver
// overflows and no filter keeps a NaN. Storage is made in PresetInput; the
// queue never grows while running.
#include <cmath>
#include <cstdint>

#include "mfsk/input_processor.h"
#include "mfsk/rate_converter.h"
#include "mfsk/seq.h"

template <class Type>
class MFSK_InputChain {
 public:
  // --- parameters (set by the owner before PresetInput) ---
  double ModemRate;  // internal sample rate, Hz
  double InputRate;  // sample rate of the audio passed to Feed, Hz (<= ModemRate)
  bool Limiting;     // windows pass the noise limiter
  bool Filtering;    // equal rates pass the converter (its low-pass filter) all the same

  // Largest sample magnitude passed on (full scale is about 1).
  static constexpr double kInputLimit = 1e6;

  // --- members ---
  RateConverter<Type> Converter;         // InputRate -> ModemRate
  Seq<Type> Pending;                     // converted samples waiting for a whole window
  MFSK_InputProcessor<Type> InputStage;  // noise limiter, WindowSize samples a window

 private:
  // Len samples onto Pending, through the converter or as they are.
  int Convert(const Type* Input, uint32_t Len) {
    if (Filtering || ModemRate != InputRate) return Converter.Process(Input, Len, Pending);
    for (uint32_t i = 0; i < Len; i++) *Pending[static_cast<int>(Pending.Length + i)] = Input[i];
    Pending.Length += Len;
    return 0;
  }

  uint32_t Window;  // samples a window without the limiter
  uint32_t WindowLength() const { return Limiting ? InputStage.WindowSize : Window; }

 public:

  MFSK_InputChain() : ModemRate(8000.0), InputRate(8000.0), Limiting(true), Filtering(true), Window(0) {}

  // The converter for the two rates; 0, or -1 when the rates are not usable
  // (the converter handles only equal or higher output rates) or it cannot
  // be built.
  int PresetConverter() {
    if (!(InputRate > 0.0) || !(ModemRate >= InputRate)) return -1;
    Converter.RateRatio = ModemRate / InputRate;
    return Converter.Preset() < 0 ? -1 : 0;
  }

  // The limiter for windows of WindowSize samples (when Limiting) and the
  // queue's storage: a full window plus the largest chunk Feed converts at
  // once. 0 or -1.
  int PresetWindow(uint32_t WindowSize) {
    Window = WindowSize;
    if (Limiting) {
      InputStage.WindowSize = WindowSize;
      if (InputStage.Preset() < 0) return -1;
    }
    Pending.Clear();
    return Pending.EnsureSpace(WindowSize + 2048) < 0 ? -1 : 0;
  }

  // Empties the converter, the queue and the limiter (building any that was
  // never built).
  void ResetInput() {
    if (!Converter.Proverka()) Converter.Preset();
    Converter.Reset();
    Pending.Clear();
    if (!Limiting) return;
    if (InputStage.InputTap == nullptr) InputStage.Preset();
    InputStage.Reset();
  }

  void FreeInput() {
    Converter.Free();
    Pending.Free();
    InputStage.Free();
  }

  // Converts and queues Input; after every chunk RunWindows() is called to
  // take the complete windows. 0, or -1 when the converter fails.
  template <class RunWindows>
  int Feed(const Type* Input, uint32_t InputLen, RunWindows&& runWindows) {
    // Chunks fit the room reserved in Pending (the converter splits streams freely).
    const double chunkLimit = std::floor(2045.0 / Converter.RateRatio);
    const uint32_t chunk = chunkLimit >= 1.0 ? static_cast<uint32_t>(chunkLimit) : 1;
    while (InputLen > 0) {
      uint32_t len = InputLen < chunk ? InputLen : chunk;
      // The samples up to the first one out of range go on as they are; that
      // one goes on alone, replaced.
      uint32_t good = 0;
      while (good < len && std::fabs(Input[good]) <= kInputLimit) good++;
      if (good > 0) {
        len = good;
        if (Convert(Input, len) < 0) return -1;
      } else {
        len = 1;
        const Type x = *Input;
        const Type limited = !std::isfinite(x) ? Type(0) : x > 0 ? Type(kInputLimit) : Type(-kInputLimit);
        if (Convert(&limited, 1) < 0) return -1;
      }
      runWindows();
      Input += len;
      InputLen -= len;
    }
    return 0;
  }

  // Every complete window in the queue through the limiter: OnWindow(raw,
  // clean) with WindowSize samples each (clean is raw without the limiter).
  template <class OnWindow>
  void TakeWindows(OnWindow&& onWindow) {
    const uint32_t window = WindowLength();
    while (Pending.Length >= window) {
      const Type* raw = Pending[0];
      if (Limiting) {
        InputStage.Process(raw);
        onWindow(raw, static_cast<const Type*>(InputStage.CleanOutput));
      } else {
        onWindow(raw, raw);
      }
      Pending.Delete(0, window);
    }
  }

  // The end of the input: the partial window is completed with silence and
  // whole windows of silence follow until at least SilenceSamples have gone
  // in; RunWindows() runs after each.
  template <class RunWindows>
  void FlushWindows(uint32_t SilenceSamples, RunWindows&& runWindows) {
    const uint32_t window = WindowLength();
    runWindows();
    for (uint32_t i = Pending.Length; i < window; i++) *Pending[static_cast<int>(i)] = 0;
    Pending.Length = window;
    runWindows();
    for (uint32_t i = 0; i < window; i++) *Pending[static_cast<int>(i)] = 0;
    for (uint32_t done = 0; done < SilenceSamples; done += window) {
      Pending.Length = window;
      runWindows();
    }
  }
};

#include "mfsk/joint_decoder.h"

#include <algorithm>
#include <cmath>

#include "mfsk/arrays.h"
#include "mfsk/codes.h"
#include "mfsk/encoder.h"
#include "mfsk/fht.h"

namespace {

// Log-likelihood ratio of a tone energy y that is the sum of Looks
// receptions (each with unit noise energy) against noise alone, when the
// receptions together carry the symbol energy s: the noncentral chi-square
// of 2 Looks degrees of freedom over the central one,
//   -s + log sum_k (s y)^k (L-1)! / (k! (k+L-1)!),
// which for one look is log I0(2 sqrt(s y)) - s. The power series below
// q = s y = 56 (its terms peak near k = sqrt(q)), the asymptotic series of
// the Bessel function I_{L-1} above.
double LooksMetric(double s, double y, uint32_t Looks) {
  const double q = s * y;
  const double nu = Looks - 1.0;
  if (q < 56.0) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 120; k++) {
      term *= q / (static_cast<double>(k) * (k + nu));
      sum += term;
      if (term < sum * 1e-16) break;
    }
    return std::log(sum) - s;
  }
  const double z = 2.0 * std::sqrt(q);
  const double mu = 4.0 * nu * nu, r = 1.0 / (8.0 * z);
  const double series = 1.0 - (mu - 1.0) * r + (mu - 1.0) * (mu - 9.0) * r * r / 2.0 -
                        (mu - 1.0) * (mu - 9.0) * (mu - 25.0) * r * r * r / 6.0;
  const double logBessel = z - 0.5 * std::log(2.0 * 3.141592653589793 * z) + std::log(series);
  return logBessel - 0.5 * nu * std::log(q) + std::lgamma(static_cast<double>(Looks)) - s;
}

}  // namespace

void MFSK_JointDecoder::Free() {
  delete[] CodeBits;
  delete[] ValueMetric;
  delete[] Candidates;
  delete[] Contribution;
  delete[] GrayOfValue;
  CodeBits = nullptr;
  ValueMetric = nullptr;
  Candidates = nullptr;
  Contribution = nullptr;
  GrayOfValue = nullptr;
}

int MFSK_JointDecoder::Preset() {
  if (SymbolBits < 1 || SymbolBits > 8 || ListSize < 1 || ListSize > 128) {
    Free();
    return -1;
  }
  ToneCount = Exp2(SymbolBits);
  if (ReallocArray(&CodeBits, 8 * 128) || ReallocArray(&ValueMetric, kBlockSymbols * ToneCount) ||
      ReallocArray(&Candidates, 8 * static_cast<size_t>(ListSize)) ||
      ReallocArray(&Contribution, 8 * static_cast<size_t>(ListSize) * kBlockSymbols) ||
      ReallocArray(&GrayOfValue, ToneCount)) {
    Free();
    return -1;
  }
  // The transmitter's own encoder gives every code's bits in every slot.
  MFSK_Encoder encoder;
  encoder.SymbolBits = SymbolBits;
  if (encoder.Preset() < 0) {
    Free();
    return -1;
  }
  for (uint32_t c = 0; c < SymbolBits; c++)
    for (uint32_t v = 0; v < 128; v++) {
      encoder.EncodeCharacter(static_cast<unsigned char>(v));
      encoder.ScrambleFHT(c * MFSK_Encoder::kScrambleStep);
      uint64_t bits = 0;
      for (uint32_t k = 0; k < kBlockSymbols; k++)
        if (encoder.WalshBuffer[k] < 0) bits |= 1ULL << k;
      CodeBits[c * 128 + v] = bits;
    }
  for (uint32_t v = 0; v < ToneCount; v++) GrayOfValue[v] = GrayCode(v);
  return 0;
}

uint32_t MFSK_JointDecoder::ToneOf(const uint8_t* Codes, uint32_t Symbol) const {
  uint32_t value = 0;
  for (uint32_t c = 0; c < SymbolBits; c++) {
    const uint32_t bit = (CodeBits[c * 128 + (Codes[c] & 127)] >> Symbol) & 1;
    value |= bit << ((c + Symbol) % SymbolBits);
  }
  return GrayOfValue[value];
}

double MFSK_JointDecoder::Decode(const double* Energy, double SignalToNoise, uint32_t Looks) {
  if (Looks < 1) Looks = 1;
  // Tone metrics, indexed by the value a tone carries (tone = Gray code of value).
  const double s = std::max(SignalToNoise, 1e-3);
  for (uint32_t k = 0; k < kBlockSymbols; k++)
    for (uint32_t v = 0; v < ToneCount; v++) {
      const double x = std::max(Energy[k * ToneCount + GrayOfValue[v]], 0.0);
      ValueMetric[k * ToneCount + v] = LooksMetric(s, x, Looks);
    }
  ClearErased();
  return Decide();
}

double MFSK_JointDecoder::DecodeToneSnr(const double* Energy, const double* ToneSnr) {
  for (uint32_t k = 0; k < kBlockSymbols; k++)
    for (uint32_t v = 0; v < ToneCount; v++) {
      const uint32_t at = k * ToneCount + GrayOfValue[v];
      ValueMetric[k * ToneCount + v] = LooksMetric(std::max(ToneSnr[at], 1e-3), std::max(Energy[at], 0.0), 1);
    }
  ClearErased();
  return Decide();
}

double MFSK_JointDecoder::DecodeToneSnrCopies(const double* const* Energy, const double* const* ToneSnr,
                                              uint32_t Copies) {
  for (uint32_t k = 0; k < kBlockSymbols; k++)
    for (uint32_t v = 0; v < ToneCount; v++) {
      const uint32_t at = k * ToneCount + GrayOfValue[v];
      double metric = 0;
      for (uint32_t c = 0; c < Copies; c++)
        metric += LooksMetric(std::max(ToneSnr[c][at], 1e-3), std::max(Energy[c][at], 0.0), 1);
      ValueMetric[k * ToneCount + v] = metric;
    }
  ClearErased();
  return Decide();
}

void MFSK_JointDecoder::ClearErased() {
  if (Erased == nullptr) return;
  for (uint32_t k = 0; k < kBlockSymbols; k++)
    for (uint32_t v = 0; v < ToneCount; v++)
      if (Erased[k * ErasedStride + GrayOfValue[v]] != 0) ValueMetric[k * ToneCount + v] = 0;
}

double MFSK_JointDecoder::Decide() {
  ListCandidates();
  uint64_t combinations = 1;
  for (uint32_t c = 0; c < SymbolBits && combinations <= kExhaustiveLimit; c++) combinations *= ListSize;
  for (uint32_t c = 0; c < SymbolBits; c++)
    for (uint32_t i = 0; i < ListSize; i++) BestWith[c][i] = -1e300;
  if (combinations <= kExhaustiveLimit)
    Exhaustive();
  else
    ImproveOneAtATime();
  for (uint32_t c = 0; c < SymbolBits; c++) {
    MFSK_CharChoice& choice = Choice[c];
    choice.Code = Candidates[c * ListSize + Chosen[c]];
    choice.Alternative = choice.Code;
    choice.Margin = 0;
    double second = -1e300;
    uint32_t secondAt = Chosen[c];
    for (uint32_t i = 0; i < ListSize; i++)
      if (i != Chosen[c] && BestWith[c][i] > second) second = BestWith[c][i], secondAt = i;
    if (secondAt != Chosen[c]) {
      choice.Alternative = Candidates[c * ListSize + secondAt];
      choice.Margin = static_cast<float>(std::min(Score - second, 1e6));
    }
  }
  return Score;
}

void MFSK_JointDecoder::ListCandidates() {
  // Exact bit log-likelihood ratios (positive for 0) from the tone metrics:
  // the likelihoods of the tones relative to the most likely one, summed
  // over the tones whose value has the bit clear and set.
  double bitLlr[kBlockSymbols][8];
  double weight[256];
  for (uint32_t k = 0; k < kBlockSymbols; k++) {
    const double* m = ValueMetric + k * ToneCount;
    double top = m[0];
    for (uint32_t v = 1; v < ToneCount; v++) top = std::max(top, m[v]);
    for (uint32_t v = 0; v < ToneCount; v++) weight[v] = std::exp(m[v] - top);
    for (uint32_t b = 0; b < SymbolBits; b++) {
      double zero = 0, one = 0;
      for (uint32_t v = 0; v < ToneCount; v++) ((v >> b) & 1 ? one : zero) += weight[v];
      bitLlr[k][b] = std::log(std::max(zero, 1e-300)) - std::log(std::max(one, 1e-300));
    }
  }
  double word[kBlockSymbols];
  for (uint32_t c = 0; c < SymbolBits; c++) {
    // The code word of code v (< 64) has bit k = (CodeBits >> k) & 1 after
    // scrambling; the transform of the descrambled likelihoods scores all.
    const uint64_t scramble = CodeBits[c * 128 + 0];  // code 0 is the all-zero word, scrambled
    for (uint32_t k = 0; k < kBlockSymbols; k++) {
      const double l = bitLlr[k][(c + k) % SymbolBits];
      word[k] = ((scramble >> k) & 1) ? -l : l;
    }
    FHT(word, kBlockSymbols);
    // Codes 0..63 score +word, 64..127 -word; keep the ListSize best.
    uint8_t* list = Candidates + c * ListSize;
    double best[128];
    uint32_t n = 0;
    const uint64_t* allowed = Allowed[c];
    if (allowed != nullptr && allowed[0] == 0 && allowed[1] == 0) allowed = nullptr;  // none: any
    for (uint32_t v = 0; v < 128; v++) {
      if (allowed != nullptr && ((allowed[v / 64] >> (v % 64)) & 1) == 0) continue;
      const double score = v < 64 ? word[v] : -word[v - 64];
      uint32_t at = n < ListSize ? n++ : ListSize;
      if (at == ListSize) {
        if (score <= best[ListSize - 1]) continue;
        at = ListSize - 1;
      }
      while (at > 0 && best[at - 1] < score) {
        best[at] = best[at - 1];
        list[at] = list[at - 1];
        at--;
      }
      best[at] = score;
      list[at] = static_cast<uint8_t>(v);
    }
    // Fewer codes allowed than the list holds: the last one fills it.
    for (uint32_t i = n; i < ListSize; i++) list[i] = list[i - 1];
    // A known character is the only candidate (in every entry, so that the
    // search needs no case of its own).
    if (Known[c] >= 0)
      for (uint32_t i = 0; i < ListSize; i++) list[i] = static_cast<uint8_t>(Known[c] & 127);
    // Each list entry's bits, placed where they go in the symbol value.
    for (uint32_t i = 0; i < ListSize; i++) {
      const uint64_t bits = CodeBits[c * 128 + list[i]];
      uint8_t* out = Contribution + (c * ListSize + i) * kBlockSymbols;
      for (uint32_t k = 0; k < kBlockSymbols; k++)
        out[k] = static_cast<uint8_t>(((bits >> k) & 1) << ((c + k) % SymbolBits));
    }
  }
}

double MFSK_JointDecoder::CombinationScore(const uint32_t* Pick) const {
  uint8_t value[kBlockSymbols] = {};
  for (uint32_t c = 0; c < SymbolBits; c++) {
    const uint8_t* bits = Contribution + (c * ListSize + Pick[c]) * kBlockSymbols;
    for (uint32_t k = 0; k < kBlockSymbols; k++) value[k] |= bits[k];
  }
  double score = 0;
  for (uint32_t k = 0; k < kBlockSymbols; k++) score += ValueMetric[k * ToneCount + value[k]];
  return score;
}

void MFSK_JointDecoder::Exhaustive() {
  // Every combination of the first SymbolBits - 1 lists, their bits placed
  // once, then every entry of the last list against them.
  const uint32_t last = SymbolBits - 1;
  uint32_t pick[8] = {};
  Score = -1e300;
  const uint8_t* lastBits = Contribution + last * ListSize * kBlockSymbols;
  for (;;) {
    uint8_t prefix[kBlockSymbols] = {};
    for (uint32_t c = 0; c < last; c++) {
      const uint8_t* bits = Contribution + (c * ListSize + pick[c]) * kBlockSymbols;
      for (uint32_t k = 0; k < kBlockSymbols; k++) prefix[k] |= bits[k];
    }
    for (uint32_t i = 0; i < ListSize; i++) {
      const uint8_t* bits = lastBits + i * kBlockSymbols;
      double score = 0;
      for (uint32_t k = 0; k < kBlockSymbols; k++) score += ValueMetric[k * ToneCount + (prefix[k] | bits[k])];
      pick[last] = i;
      for (uint32_t c = 0; c < SymbolBits; c++) BestWith[c][pick[c]] = std::max(BestWith[c][pick[c]], score);
      if (score > Score) {
        Score = score;
        std::copy(pick, pick + SymbolBits, Chosen);
      }
    }
    uint32_t c = 0;
    while (c < last && ++pick[c] == ListSize) pick[c++] = 0;
    if (c == last) break;
  }
}

void MFSK_JointDecoder::ImproveOneAtATime() {
  for (uint32_t c = 0; c < SymbolBits; c++) Chosen[c] = 0;
  Score = CombinationScore(Chosen);
  for (int round = 0; round < 4; round++) {
    bool changed = false;
    for (uint32_t c = 0; c < SymbolBits; c++) {
      uint32_t pick[8];
      std::copy(Chosen, Chosen + SymbolBits, pick);
      for (uint32_t i = 0; i < ListSize; i++) {
        pick[c] = i;
        const double score = CombinationScore(pick);
        BestWith[c][i] = score;
        if (score > Score) {
          Score = score;
          Chosen[c] = i;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  // The runners-up against the final choice of the other characters.
  for (uint32_t c = 0; c < SymbolBits; c++) {
    uint32_t pick[8];
    std::copy(Chosen, Chosen + SymbolBits, pick);
    for (uint32_t i = 0; i < ListSize; i++) {
      pick[c] = i;
      BestWith[c][i] = CombinationScore(pick);
    }
  }
}

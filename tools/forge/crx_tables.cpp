/*
 * Defines the constant run, step and extra-coefficient tables, along with the step and
 * Rice-parameter functions that reproduce the decoder's arithmetic.
 */
#include "crx_tables.h"

namespace forge {

const int kCrxRunBits[32] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,  3,  3,  3,  3,
                             4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15};

const int kCrxRunLengths[32] = {1,  1,  1,  1,  2,  2,  2,   2,   4,   4,   4,    4,    8,    8,    8,     8,
                                16, 16, 32, 32, 64, 64, 128, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768};

const uint32_t kCrxQStepTable[6] = {40, 45, 51, 57, 64, 72};

const int kCrxExtraCoefficients[3][8][6] = {
    {{1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0},
     {1, 1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0, 0}},
    {{1, 1, 1, 1, 0, 0},
     {1, 0, 1, 0, 0, 0},
     {1, 2, 2, 1, 0, 0},
     {1, 1, 1, 1, 0, 0},
     {1, 1, 1, 1, 0, 0},
     {1, 0, 1, 0, 0, 0},
     {1, 2, 2, 1, 0, 0},
     {1, 1, 1, 1, 0, 0}},
    {{1, 1, 1, 1, 1, 1},
     {1, 0, 1, 0, 1, 0},
     {1, 2, 2, 2, 2, 1},
     {1, 1, 1, 2, 2, 1},
     {1, 1, 1, 2, 2, 1},
     {1, 0, 1, 1, 1, 1},
     {1, 2, 2, 1, 1, 1},
     {1, 1, 1, 1, 1, 1}},
};

// Divides by d to average over the d summed entries, then scales a base step by an octave: v 4
// with d 1 gives 64 >> 6 = 1, v 20 with d 2 gives 64 >> 5 = 2, and v 40 gives 64 << 0 = 64.
uint32_t crxQuantStep(int v, int d) {
  const int q = v / d;
  const int octave = v / (6 * d);
  if (q < 36) return kCrxQStepTable[q % 6] >> (6 - octave);
  return kCrxQStepTable[q % 6] << (octave - 6);
}

// k drops by one when code is below 2^(k-1), which never happens at k 0. It rises by one when code
// >> k exceeds 2, and by one more when it exceeds 5. For example, k 2 with code 25 gives 25 >> 2 =
// 6 and a new k of 4, before the cap.
int crxPredictK(int k, uint32_t code, int maxK) {
  const int next = k - (code < ((1u << k) >> 1) ? 1 : 0) + ((code >> k) > 2 ? 1 : 0) + ((code >> k) > 5 ? 1 : 0);
  return (maxK == 0 || next < maxK) ? next : maxK;
}

}  // namespace forge

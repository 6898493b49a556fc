// Constant tables shared by the CRX encoder: run-length steps, quantisation
// steps and the count of extra wavelet coefficients a tile carries towards a
// neighbouring tile.
#pragma once

#include <cstdint>

namespace forge {

// Run-mode tables indexed by the run state (0..31).
extern const int kCrxRunBits[32];     // J
extern const int kCrxRunLengths[32];  // JS = 2^J

// Base of the quantisation step function.
extern const uint32_t kCrxQStepTable[6];

// [levels - 1][tile size mod 8][2 * level-from-finest + (0 high-pass, 1 low-pass)]
extern const int kCrxExtraCoefficients[3][8][6];

// The step the decoder derives from a quantisation parameter v summed over d
// map entries.
uint32_t crxQuantStep(int v, int d);

// Adaptive Rice parameter update; maxK 0 means uncapped.
int crxPredictK(int k, uint32_t code, int maxK);

}  // namespace forge

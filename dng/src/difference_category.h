#pragma once
// The lossless-JPEG difference category (SSSS) of every 16-bit difference,
// looked up instead of computed in the coder's inner loop. Built once.

#include <cstdint>

namespace twindle {

// Indexed by the difference modulo 2^16; category 16 for 32768.
const uint8_t* differenceCategoryTable();

}  // namespace twindle

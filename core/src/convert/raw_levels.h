#pragma once

#include <dng/dng_auto_ptr.h>
#include <dng/dng_simple_image.h>

#include <array>

class Sensa;

// "Data Maximum" choices: which white level the DNGs get.
enum TWD_WhiteLevelMode {
  NormalWhite = 0,
  SpecularWhite = 1,
  DataMaxWhite = 2,  // "Data max (or specular)"
  FormatMaxWhite = 3,
};

// Canon frames are 14-bit; the counters reach a little past 16383.
constexpr int kHistogramBins = 16400;
using TWD_Histogram = std::array<int, kHistogramBins>;

// Black level of each colour (R, G, B, G2) of the opened or decoded frame.
void frameBlacks(const Sensa& lib, int blacks[4]);

// Counts the raw values of the visible area; values past the last counter count there.
void buildHistogram(const Sensa& lib, TWD_Histogram& histogram);

// More than 999 visible pixels at or above a white level within 14 bits.
bool isOverexposed(const TWD_Histogram& histogram, int white);

// The white level to write for the white-level mode, from the
// maker note's specular and normal white levels and, for "Data max (or specular)",
// the frame's histogram. "Normal White" takes the normal level only when it is a
// plausible one (above 12 bits and not above the specular level).
int whiteLevel(TWD_WhiteLevelMode mode, int specularWhite, int normalWhite, const TWD_Histogram& histogram);

// The decoded frame, margins included, as an image (raw size, one 16-bit plane)
// over the library's own buffer: the DNG is written from it without a copy, so
// the library must neither decode nor recycle while the image is in use.
AutoPtr<dng_simple_image> decodedFrameImage(const Sensa& lib);

// Each sample of the decoded frame, margins included, loses its colour's black,
// stopping at 0, in the library's buffer.
void subtractBlackInPlace(Sensa& lib, const int* blacks);

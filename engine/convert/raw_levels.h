#pragma once

#include <array>

class Sensa;
class dng_simple_image;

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

// Copies the decoded frame, margins included, into image (raw size, one 16-bit
// plane). With subtractBlack each sample loses its colour's black, stopping at 0.
void sensa2buffer(const Sensa& lib, dng_simple_image& image, bool subtractBlack, const int* blacks);

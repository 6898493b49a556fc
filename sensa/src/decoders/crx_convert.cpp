/*
 * Writes decoded plane lines into the caller's raw frame, or, for coding type 3, into the signed
 * intermediate buffer. With one plane, samples fill raw rows directly. With four, each plane lands
 * on every other sample of every other row, starting at its Bayer site offset in planeOutput.
 * Values are clamped to the signed range of the sample depth and shifted up by the median.
 * crxClearPlaneLine zeroes the same slots. crxConvertYCbCrRow reads one buffered row of all four
 * planes, so every plane's lines for that row must already be in the buffer.
 */
#include "decoders/crx_convert.h"

#include <algorithm>

void crxConvertPlaneLine(CrxImage* img, int32_t row, int32_t col, int32_t plane, const int32_t* line, int32_t count) {
  // Values are limited before the median is added, so that 32 bits hold every
  // step and the loops vectorise.
  const int32_t median = int32_t(1) << (img->sampleBits - 1);
  const int32_t lowest = -median;
  // For 14 bits the median is 8192 and the range is [-8192, 8191], so stored samples span
  // 0..16383.
  const int32_t highest = int32_t((int64_t(1) << img->sampleBits) - 1) - median;
  if (img->codingType == 3) {
    int16_t* out = img->ycbcrBuffer + (size_t(plane) * img->planeRows + size_t(row)) * img->planeCols + col;
    // Kept signed and unclamped; the 16-bit cast keeps only the low bits of each value.
    for (int32_t i = 0; i < count; ++i) out[i] = int16_t(uint16_t(uint32_t(line[i])));
    return;
  }
  if (img->planeCount == 1) {
    uint16_t* out = img->rawImage + size_t(row) * img->rawRowSamples + col;
    for (int32_t i = 0; i < count; ++i) out[i] = uint16_t(std::min(std::max(line[i], lowest), highest) + median);
    return;
  }
  uint16_t* out = img->rawImage + img->planeOutput[plane] + 2 * size_t(row) * img->rawRowSamples + 2 * size_t(col);
  if (img->codingType == 1) {
    for (int32_t i = 0; i < count; ++i) out[2 * i] = uint16_t(std::min(std::max(line[i], lowest), median - 1));
    return;
  }
  for (int32_t i = 0; i < count; ++i) out[2 * i] = uint16_t(std::min(std::max(line[i], lowest), highest) + median);
}

void crxClearPlaneLine(CrxImage* img, int32_t row, int32_t col, int32_t plane, int32_t count) {
  if (img->codingType == 3) {
    int16_t* out = img->ycbcrBuffer + (size_t(plane) * img->planeRows + size_t(row)) * img->planeCols + col;
    std::fill(out, out + count, int16_t(0));
    return;
  }
  if (img->planeCount == 1) {
    uint16_t* out = img->rawImage + size_t(row) * img->rawRowSamples + col;
    std::fill(out, out + count, uint16_t(0));
    return;
  }
  uint16_t* out = img->rawImage + img->planeOutput[plane] + 2 * size_t(row) * img->rawRowSamples + 2 * size_t(col);
  for (int32_t i = 0; i < count; ++i) out[2 * i] = 0;
}

void crxConvertYCbCrRow(CrxImage* img, int32_t row) {
  const int32_t cols = img->planeCols;
  const size_t planeSize = size_t(img->planeCols) * img->planeRows;
  const int16_t* luma = img->ycbcrBuffer + size_t(row) * cols;
  const int16_t* cb = luma + planeSize;
  const int16_t* diff = cb + planeSize;
  const int16_t* cr = diff + planeSize;
  const size_t rowOffset = 2 * size_t(row) * img->rawRowSamples;
  uint16_t* red = img->rawImage + img->planeOutput[0] + rowOffset;
  uint16_t* greenRed = img->rawImage + img->planeOutput[1] + rowOffset;
  uint16_t* greenBlue = img->rawImage + img->planeOutput[2] + rowOffset;
  uint16_t* blue = img->rawImage + img->planeOutput[3] + rowOffset;
  const int64_t medianTop = (int64_t(1) << img->medianDepth) - 1;
  // The median in 1/1024 units. With depth 14 this is 8192 * 1024, so luma 0 and cr 0 give red
  // (8388608 + 512) >> 10 = 8192.
  const int64_t offset = int64_t(1024) << (img->medianDepth - 1);
  for (int32_t i = 0; i < cols; ++i) {
    const int64_t t = int64_t(luma[i]) * 1024 + offset;
    const int64_t r = t + 1510 * int64_t(cr[i]);
    red[2 * i] = uint16_t(r < -512 ? 0 : std::min((r + 512) >> 10, medianTop));
    const int64_t g = t - 585 * int64_t(cr[i]) - 168 * int64_t(cb[i]);
    // Twice green, rounded to units of 512 and made even. g = 8388608 gives 16384; with diff 4,
    // green-red is 16389 >> 1 = 8194 and green-blue is 16381 >> 1 = 8190.
    const int64_t g2mag = ((g < 0 ? -g : g) + 512) >> 9 & ~int64_t(1);
    const int64_t g2 = g < 0 ? -g2mag : g2mag;
    const int64_t gr = g2 + diff[i];
    greenRed[2 * i] = uint16_t(gr < -1 ? 0 : std::min((gr + 1) >> 1, medianTop));
    const int64_t gb = g2 - diff[i];
    greenBlue[2 * i] = uint16_t(gb < -1 ? 0 : std::min((gb + 1) >> 1, medianTop));
    const int64_t b = t + 1927 * int64_t(cb[i]);
    blue[2 * i] = uint16_t(b < -512 ? 0 : std::min((b + 512) >> 10, medianTop));
  }
}

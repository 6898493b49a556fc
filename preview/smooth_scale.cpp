#include "smooth_scale.h"

#include <algorithm>

namespace {

constexpr int kChannels = 3;
constexpr int kFullWeight = 1 << 14;  // the weights of one shrunk pixel add up to this

// One axis of the resampling: for each destination pixel the first source
// pixel it reads and its weights. Growing: the 8-bit weight of the next pixel
// (0 at the edges). Shrinking: the weight of the first pixel in the low 16 bits
// and that of each further whole pixel in the high bits.
struct AxisSteps {
  bool grows = false;
  std::vector<int> first;
  std::vector<int> weight;
};

AxisSteps axisSteps(int sourceSize, int size) {
  AxisSteps steps;
  steps.grows = size >= sourceSize;
  steps.first.resize(size_t(size));
  steps.weight.resize(size_t(size));
  const int64_t step = (int64_t(sourceSize) << 16) / size;
  // 16.16 fixed point; growing centres the destination pixels on the source ones.
  int64_t position = steps.grows ? int64_t(0x8000) * sourceSize / size - 0x8000 : 0;
  const int64_t perPixel = ((int64_t(size) << 14) + sourceSize - 1) / sourceSize;
  for (size_t i = 0; i < size_t(size); ++i) {
    const int64_t whole = position >> 16;
    steps.first[i] = int(std::max<int64_t>(0, whole));
    if (steps.grows)
      steps.weight[i] = whole < 0 || whole >= sourceSize - 1 ? 0 : int((position >> 8) & 0xff);
    else
      steps.weight[i] = int((((0x10000 - (position & 0xffff)) * perPixel) >> 16) | (perPixel << 16));
    position += step;
  }
  return steps;
}

// Area sum of one channel along one axis, starting at `at` and moving by
// `stride` samples: the first pixel with `firstWeight`, whole pixels with
// `pixelWeight`, the last with what is left of kFullWeight.
inline uint32_t areaSum(const uint8_t* at, int64_t stride, int firstWeight, int pixelWeight) {
  uint32_t sum = uint32_t(*at) * uint32_t(firstWeight);
  int left = kFullWeight - firstWeight;
  for (; left > pixelWeight; left -= pixelWeight) {
    at += stride;
    sum += uint32_t(*at) * uint32_t(pixelWeight);
  }
  at += stride;
  return sum + uint32_t(*at) * uint32_t(left);
}

inline uint32_t blend(uint32_t a, uint32_t b, int weightOfB) {
  return (a * uint32_t(256 - weightOfB) + b * uint32_t(weightOfB)) >> 8;
}

}  // namespace

RgbPicture smoothScale(const RgbPicture& source, int width, int height) {
  RgbPicture out;
  if (width < 1 || height < 1 || source.width < 1 || source.height < 1 ||
      source.samples.size() < size_t(source.width) * size_t(source.height) * kChannels)
    return out;
  const AxisSteps xs = axisSteps(source.width, width);
  const AxisSteps ys = axisSteps(source.height, height);
  out.width = width;
  out.height = height;
  out.samples.resize(size_t(width) * size_t(height) * kChannels);
  const int64_t row = int64_t(source.width) * kChannels;
  uint8_t* target = out.samples.data();
  for (size_t y = 0; y < size_t(height); ++y) {
    const uint8_t* sourceRow = source.samples.data() + ys.first[y] * row;
    const int yWeight = ys.weight[y];
    for (size_t x = 0; x < size_t(width); ++x) {
      const uint8_t* pixel = sourceRow + xs.first[x] * kChannels;
      const int xWeight = xs.weight[x];
      for (int c = 0; c < kChannels; ++c, ++target) {
        const uint8_t* at = pixel + c;
        uint32_t value;
        if (xs.grows && ys.grows) {
          // Vertically first, then across.
          if (yWeight > 0) {
            const uint32_t leftColumn = blend(at[0], at[row], yWeight);
            value = xWeight > 0 ? blend(leftColumn, blend(at[kChannels], at[row + kChannels], yWeight), xWeight)
                                : leftColumn;
          } else {
            value = xWeight > 0 ? blend(at[0], at[kChannels], xWeight) : at[0];
          }
        } else if (xs.grows) {
          const int yFirst = yWeight & 0xffff, yPixel = yWeight >> 16;
          value = areaSum(at, row, yFirst, yPixel);
          if (xWeight > 0) value = blend(value, areaSum(at + kChannels, row, yFirst, yPixel), xWeight);
          value >>= 14;
        } else if (ys.grows) {
          const int xFirst = xWeight & 0xffff, xPixel = xWeight >> 16;
          value = areaSum(at, kChannels, xFirst, xPixel);
          if (yWeight > 0) value = blend(value, areaSum(at + row, kChannels, xFirst, xPixel), yWeight);
          value >>= 14;
        } else {
          const int xFirst = xWeight & 0xffff, xPixel = xWeight >> 16;
          const int yFirst = yWeight & 0xffff, yPixel = yWeight >> 16;
          // Rows summed across, then down, at 10 bits below the sample.
          value = (areaSum(at, kChannels, xFirst, xPixel) >> 4) * uint32_t(yFirst);
          int left = kFullWeight - yFirst;
          for (; left > yPixel; left -= yPixel) {
            at += row;
            value += (areaSum(at, kChannels, xFirst, xPixel) >> 4) * uint32_t(yPixel);
          }
          at += row;
          value += (areaSum(at, kChannels, xFirst, xPixel) >> 4) * uint32_t(left);
          value >>= 24;
        }
        *target = uint8_t(value);
      }
    }
  }
  return out;
}

// Highlight recovery from the two frames of a Dual Pixel raw file.
//
// Frame 1 reads both photodiodes of every pixel, frame 2 only one, so frame 2 is
// about a stop darker and still holds the highlights that clip in frame 1. Both
// see the same exposure through the same optics, pixel for pixel: nothing needs
// aligning, and the merge is a per-pixel choice between two measurements of the
// same light.
//
// 1. Both frames are black-subtracted per CFA position (s1, s2).
// 2. The ratio s1 / s2 is not a constant 2: the photodiode's share of the light
//    drifts slowly across the frame with the lens, the aperture and the position,
//    and differs per colour. A ratio map per CFA colour is estimated on a grid of
//    blocks (ratio_map.cpp). A block uses the sample pairs whose same-colour
//    neighbour shows frame 1 well below its white level (under 75% of its range)
//    and frame 2 well above its noise (over 1/64 of that range); judging on the
//    neighbour keeps noise from choosing the pairs. The median ratio gives a first
//    value, pairs with outlying residuals s1 - m * s2 are dropped, and the ratio
//    of sums of the rest is the block's value when its standard error is under
//    0.25%. A block whose share of the light (1 / ratio) lies outside what two
//    photodiodes can give (0.2 to 0.8), or six hundredths or more from its
//    neighbours' once the frame-wide drift is taken out, reads a defect (a
//    stuck or mis-read area) or stray light and counts as unmeasured. Blocks
//    without enough good pairs (dark, clipped, implausible) are filled on the
//    photodiode's share, which drifts about linearly: amid measured
//    blocks, and a block or two past them, from a plane fitted to the measured
//    blocks around, so a drift continues through holes; where the clipping
//    reaches the frame's edge or corner, as a membrane between the reliable
//    blocks that follows the drift along the edge, takes the values of the
//    nearest reliable blocks across it and stays within their range, never a
//    default or a far extrapolation (ratio_map.cpp says why). The grid is then
//    smoothed (binomial, reflected at the border so a linear drift stays
//    linear) and read bilinearly.
// 3. Per sample, with t rising smoothly (smoothstep) from 0 at 75% to 1 at 95% of
//    frame 1's range: merged = s1 + t * (ratio * s2 - s1). Below the knee the
//    output is frame 1 exactly; where frame 1 clips it is frame 2 on frame 1's
//    scale; in between both agree on average, so no seam follows the clipping
//    boundary. Where frame 2 clips as well, the sample is set to the white level:
//    nothing is known above it, and raw editors treat it as clipped.
// 4. Output: 16-bit integers. The merged range reaches the brightest value frame 2
//    can record (its range times the largest ratio of the map). That range, plus
//    frame 1's black when a pedestal is kept, is scaled onto 0..65535: WhiteLevel
//    65535 and BlackLevel the scaled black (0 without pedestal). BaselineExposure
//    adds log2 of the range's compression to frame 1's, so a raw editor's default
//    rendering is as bright as frame 1's DNG. A frame 1 that never clips comes out
//    as frame 1, rescaled.

#include "convert/highlight_merge.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <vector>

namespace twindle {

namespace {

constexpr int kOutputMax = 65535;

MergedLevels levelsFor(const RatioMap& ratios, const FramePairLevels& levels, bool keepPedestal) {
  double range = 0;
  int lowestBlack = levels.black1[0];
  for (int p = 0; p < 4; ++p) {
    range = std::max(range, double(levels.white1 - levels.black1[p]));
    range = std::max(range, double(ratios.maxRatio(levels.colour[p])) * (levels.white2 - levels.black2[p]));
    lowestBlack = std::min(lowestBlack, levels.black1[p]);
  }
  MergedLevels merged;
  merged.range = range;
  merged.whiteLevel = kOutputMax;
  if (keepPedestal) merged.blackLevel = static_cast<int>(std::lround(kOutputMax * lowestBlack / (range + lowestBlack)));
  merged.scale = (kOutputMax - merged.blackLevel) / range;
  return merged;
}

inline uint16_t toOutput(float value) {
  if (value <= 0.0f) return 0;
  if (value >= float(kOutputMax)) return kOutputMax;
  return static_cast<uint16_t>(value + 0.5f);
}

// Frame 1 rescaled, the output of every sample below the knee; written as a plain
// loop over distinct arrays so that the compiler vectorises it.
void rescaleRow(const uint16_t* __restrict samples, const float* __restrict black, float pedestal, float scale,
                uint16_t* __restrict out, int count) {
  for (int c = 0; c < count; ++c) {
    float value = pedestal + scale * (static_cast<float>(samples[c]) - black[c]) + 0.5f;
    value = std::max(value, 0.0f);
    value = std::min(value, float(kOutputMax));
    out[c] = static_cast<uint16_t>(static_cast<int>(value));
  }
}

bool anyAtOrAbove(const uint16_t* __restrict samples, const float* __restrict knee, int count) {
  int any = 0;
  for (int c = 0; c < count; ++c) any |= static_cast<float>(samples[c]) >= knee[c];
  return any != 0;
}

}  // namespace

HighlightMergeResult mergeHighlights(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels,
                                     const CfaRect& area, uint16_t* out, std::ptrdiff_t outPitch,
                                     const HighlightMergeSettings& settings) {
  checkFramePair(frame1, frame2, levels, area);
  if (!out || outPitch < frame1.width) throw std::invalid_argument("the output buffer is not usable");
  if ((out == frame1.samples && outPitch != frame1.pitch) || (out == frame2.samples && outPitch != frame2.pitch))
    throw std::invalid_argument("an output in place must keep its frame's row pitch");
  if (!(settings.kneeStart > 0 && settings.kneeStart < settings.kneeEnd && settings.kneeEnd < 1))
    throw std::invalid_argument("the knee must lie inside frame 1's range");

  RatioMapSettings ratioSettings = settings.ratio;
  ratioSettings.threads = settings.threads;
  HighlightMergeResult result;
  result.ratios = estimateRatioMap(frame1, frame2, levels, area, ratioSettings);
  result.levels = levelsFor(result.ratios, levels, settings.keepBlackPedestal);
  const RatioMap& ratios = result.ratios;
  const float scale = static_cast<float>(result.levels.scale);
  const float pedestal = static_cast<float>(result.levels.blackLevel);

  float kneeStart[4], kneeSpan[4];
  for (int p = 0; p < 4; ++p) {
    const double range1 = levels.white1 - levels.black1[p];
    kneeStart[p] = static_cast<float>(levels.black1[p] + settings.kneeStart * range1);
    kneeSpan[p] = static_cast<float>((settings.kneeEnd - settings.kneeStart) * range1);
  }

  const int width = frame1.width, height = frame1.height;
  const int across = ratios.cellsAcross();
  std::vector<RatioMap::Lerp> colLerps(width);
  for (int c = 0; c < width; ++c) colLerps[c] = ratios.colLerp(c);
  // Black and knee of every column, for even and for odd rows, so that the
  // straight conversion of frame 1 runs as one vectorisable loop per row.
  std::vector<float> blackOf[2], kneeOf[2];
  for (int parity = 0; parity < 2; ++parity) {
    blackOf[parity].resize(width);
    kneeOf[parity].resize(width);
    for (int c = 0; c < width; ++c) {
      blackOf[parity][c] = static_cast<float>(levels.black1[cfaPosition(parity, c)]);
      kneeOf[parity][c] = kneeStart[cfaPosition(parity, c)];
    }
  }

  const auto mergeRows = [&](int rowBegin, int rowEnd, uint64_t& clipped1, uint64_t& clipped2) {
    std::vector<uint16_t> line1(width);  // frame 1's row, kept while `out` may overwrite it
    // The two colours of a row, by column parity, with the map's block row
    // interpolated to this row.
    std::vector<float> rowRatios[2] = {std::vector<float>(across), std::vector<float>(across)};
    for (int r = rowBegin; r < rowEnd; ++r) {
      std::copy(frame1.row(r), frame1.row(r) + width, line1.begin());
      const uint16_t* v1s = line1.data();
      const uint16_t* line2 = frame2.row(r);
      uint16_t* target = out + static_cast<std::ptrdiff_t>(r) * outPitch;
      const float* black = blackOf[r & 1].data();
      const float* knee = kneeOf[r & 1].data();
      rescaleRow(v1s, black, pedestal, scale, target, width);

      const bool rowInArea = r >= area.top && r < area.top + area.height;
      bool rowRatiosReady = false;
      constexpr int kChunk = 64;
      for (int chunk = 0; chunk < width; chunk += kChunk) {
        const int chunkEnd = std::min(width, chunk + kChunk);
        if (!anyAtOrAbove(v1s + chunk, knee + chunk, chunkEnd - chunk)) continue;
        if (!rowRatiosReady) {
          const RatioMap::Lerp rl = ratios.rowLerp(r);
          for (int parity = 0; parity < 2; ++parity) {
            const int colour = levels.colour[cfaPosition(r, parity)];
            const float* top = ratios.cellRowData(colour, rl.first);
            const float* bottom = ratios.cellRowData(colour, rl.second);
            for (int j = 0; j < across; ++j) rowRatios[parity][j] = top[j] + rl.weight * (bottom[j] - top[j]);
          }
          rowRatiosReady = true;
        }
        for (int c = chunk; c < chunkEnd; ++c) {
          const int v1 = v1s[c];
          if (v1 < knee[c]) continue;
          const int p = cfaPosition(r, c);
          const int v2 = line2[c];
          if (rowInArea && c >= area.left && c < area.left + area.width && v1 >= levels.white1) {
            ++clipped1;
            if (v2 >= levels.white2) ++clipped2;
          }
          float t = std::min((v1 - knee[c]) / kneeSpan[p], 1.0f);
          if (t >= 1.0f && v2 >= levels.white2) {
            target[c] = kOutputMax;
            continue;
          }
          t = t * t * (3.0f - 2.0f * t);
          const std::vector<float>& ratioLine = rowRatios[c & 1];
          const RatioMap::Lerp& cl = colLerps[c];
          const float ratio = ratioLine[cl.first] + cl.weight * (ratioLine[cl.second] - ratioLine[cl.first]);
          const float s1 = v1 - black[c];
          const float s2 = static_cast<float>(v2 - levels.black2[p]);
          target[c] = toOutput(pedestal + scale * (s1 + t * (ratio * s2 - s1)));
        }
      }
    }
  };

  const int threads = std::clamp(settings.threads, 1, std::max(1, height / 64));
  std::vector<uint64_t> clipped1(threads, 0), clipped2(threads, 0);
  std::vector<std::thread> helpers;
  const auto band = [&](int t) { return static_cast<int>(static_cast<int64_t>(height) * t / threads); };
  for (int t = 1; t < threads; ++t)
    helpers.emplace_back([&, t] { mergeRows(band(t), band(t + 1), clipped1[t], clipped2[t]); });
  mergeRows(0, band(1), clipped1[0], clipped2[0]);
  for (std::thread& helper : helpers) helper.join();
  for (int t = 0; t < threads; ++t) {
    result.frame1Clipped += clipped1[t];
    result.frame2Clipped += clipped2[t];
  }
  return result;
}

double mergedBaselineExposure(double frame1BaselineExposure, double frame1Range, const MergedLevels& levels) {
  return frame1BaselineExposure + std::log2((levels.whiteLevel - levels.blackLevel) / (levels.scale * frame1Range));
}

}  // namespace twindle

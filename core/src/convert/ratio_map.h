#pragma once
// The frame-1 / frame-2 brightness ratio of a Dual Pixel pair, per colour, as a
// smooth map over the frame. Frame 1 reads both photodiodes of a pixel, frame 2
// one of them, so the ratio is 1 / (that photodiode's share of the light). The
// share drifts slowly across the frame with the lens, the aperture and the
// position, and differs per colour, so no constant describes it.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "convert/cfa_frame.h"

namespace twindle {

struct RatioMapSettings {
  // Pixels per block side (rounded to even); 0 picks about 48 blocks across the
  // shorter side of the area, at least 32 pixels each.
  int blockSize = 0;
  // A sample pair is measured only where frame 1 lies below this fraction of its
  // range above black (clear of clipping and of the sensor's non-linear top)...
  double frame1Ceiling = 0.75;
  // ...and frame 2 above this fraction of frame 1's range (well clear of noise).
  double frame2Floor = 1.0 / 64;
  // Sample pairs a block needs, per colour, to count as measured, and the largest
  // relative standard error its ratio may have.
  int minSamples = 32;
  double maxStandardError = 0.0025;
  int threads = 1;
};

class RatioMap {
 public:
  static constexpr int kColours = 4;
  // The ratio a frame pair gets for a colour that has no measurable block at all:
  // frame 2 one stop below frame 1.
  static constexpr float kNominalRatio = 2.0f;
  // The ratios two photodiodes can give: frame 2's share of the light from 0.2
  // to 0.8. Shading moves the share by a few hundredths across the frame, more
  // at the corners with wide apertures, but never near either bound; a block
  // measured outside them is not reading a healthy pair of photodiodes (a
  // defective, stuck or mis-read area: a ratio of 1 means frame 2 holds all of
  // the light) and counts as unmeasured.
  static constexpr float kMinRatio = 1.25f;
  static constexpr float kMaxRatio = 5.0f;

  RatioMap() = default;

  // Ratio for `colour` at a frame position: bilinear between block centres,
  // extended linearly to the edge of the area and constant beyond it.
  float at(int colour, int row, int col) const;
  float cell(int colour, int cellRow, int cellCol) const {
    return cells_[colour][static_cast<size_t>(cellRow) * cellsAcross_ + cellCol];
  }
  // Largest ratio of the colour anywhere on the map.
  float maxRatio(int colour) const;
  // Blocks whose ratio came from their own pixels and was plausible; the rest
  // were filled in.
  int measuredCells(int colour) const { return measured_[colour]; }
  bool hasColour(int colour) const { return !cells_[colour].empty(); }

  int cellsAcross() const { return cellsAcross_; }
  int cellsDown() const { return cellsDown_; }
  const CfaRect& area() const { return area_; }
  // Centre of a block in frame coordinates (half-pixel positions possible).
  double cellCentreRow(int cellRow) const { return rowCentres_[cellRow]; }
  double cellCentreCol(int cellCol) const { return colCentres_[cellCol]; }

  // Where a frame position sits between block centres: the two blocks and the
  // weight of the second. Lets the merge look rows and columns up once.
  struct Lerp {
    int first = 0;
    int second = 0;
    float weight = 0.0f;  // of the second; outside 0..1 near the area's edge
  };
  Lerp rowLerp(int row) const { return lerp(rowCentres_, area_.top, area_.top + area_.height - 1, row); }
  Lerp colLerp(int col) const { return lerp(colCentres_, area_.left, area_.left + area_.width - 1, col); }
  const float* cellRowData(int colour, int cellRow) const {
    return cells_[colour].data() + static_cast<size_t>(cellRow) * cellsAcross_;
  }

 private:
  friend RatioMap estimateRatioMap(const CfaFrame&, const CfaFrame&, const FramePairLevels&, const CfaRect&,
                                   const RatioMapSettings&);
  static Lerp lerp(const std::vector<double>& centres, double low, double high, int position);

  CfaRect area_;
  int cellsAcross_ = 0;
  int cellsDown_ = 0;
  // Block edges: block column j spans [colEdges_[j], colEdges_[j + 1]), and rows alike.
  std::vector<int> colEdges_, rowEdges_;
  std::vector<double> colCentres_, rowCentres_;
  std::vector<float> cells_[kColours];  // row-major, empty for colours the pattern lacks
  int measured_[kColours] = {0, 0, 0, 0};
};

// Estimates the map from the pixels of `area` (the picture area: masked borders
// carry no light). Throws std::invalid_argument when the frames differ in size,
// the area leaves them, or the levels leave no range above black.
RatioMap estimateRatioMap(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels,
                          const CfaRect& area, const RatioMapSettings& settings);

// Throws std::invalid_argument unless both frames have the same size, the area
// lies inside them and every position's white level is above its black.
void checkFramePair(const CfaFrame& frame1, const CfaFrame& frame2, const FramePairLevels& levels, const CfaRect& area);

}  // namespace twindle

#include <algorithm>
#include <cstring>

#include "decoders/ljpeg.h"
#include "sensa/sensa.h"

// CR2 stores each frame as one lossless JPEG stream whose lines do not follow
// the sensor rows: the encoder cut the frame into vertical slices (tag 0xC640:
// count N of full slices of width W, then one last slice of width Wl), and
// the stream runs through slice after slice, each top to bottom.

namespace {

class FrameWriter {
 public:
  explicit FrameWriter(Sensa& lib)
      : raw_(lib.rawImage),
        curve_(lib.curve),
        rawWidth_(lib.rawWidth),
        rawHeight_(lib.rawHeight),
        // The 3984-wide bodies store every sample two columns to the right.
        shifted_(lib.rawWidth == 3984) {
    identityCurve_ = true;
    for (int i = 0; i < 0x10000 && identityCurve_; ++i) identityCurve_ = curve_[i] == i;
  }

  bool shifted() const { return shifted_; }

  // Stores `count` line samples that belong to row `row`, columns col.. of the
  // unshifted layout.
  void storeRun(const uint16_t* src, int64_t count, int64_t row, int64_t col) const {
    int64_t k = 0;
    if (shifted_) {
      // Columns 0 and 1 land at the end of the row above.
      for (; k < count && col + k < 2; ++k) storeOne(src[k], row - 1, col + k - 2 + rawWidth_);
      col -= 2;
    }
    if (k == count) return;
    if (row > rawHeight_) throw SENSA_EXCEPTION_IO_CORRUPT;
    if (row >= rawHeight_ || col + k >= rawWidth_) return;
    const int64_t n = std::min(count - k, rawWidth_ - (col + k));
    uint16_t* dst = raw_ + row * rawWidth_ + col + k;
    if (identityCurve_)
      std::memcpy(dst, src + k, size_t(n) * sizeof(uint16_t));
    else
      for (int64_t i = 0; i < n; ++i) dst[i] = curve_[src[k + i]];
  }

  // Stores one sample; rows past the frame's end by more than one line are corrupt data.
  void storeOne(uint16_t sample, int64_t row, int64_t col) const {
    if (row > rawHeight_) throw SENSA_EXCEPTION_IO_CORRUPT;
    if (row >= 0 && row < rawHeight_ && col >= 0 && col < rawWidth_) raw_[row * rawWidth_ + col] = curve_[sample];
  }

 private:
  uint16_t* raw_;
  const uint16_t* curve_;
  int64_t rawWidth_, rawHeight_;
  bool shifted_;
  bool identityCurve_;
};

}  // namespace

void Sensa::lossless_jpeg_load_raw() {
  jhead jh;
  if (!ljpeg_start(&jh, 0)) throw SENSA_EXCEPTION_DECODE_RAW;
  if (jh.jpegWide < 1 || jh.jpegHigh < 1 || jh.jpegClrs < 1 || jh.jpegBits < 1 || (cr2Slices[0] && !cr2Slices[1]) ||
      !rawImage)
    throw SENSA_EXCEPTION_IO_CORRUPT;

  const FrameWriter frame(*this);
  const int64_t jwide = int64_t(jh.jpegWide) * jh.jpegClrs;
  const int64_t sliceCount = cr2Slices[0];
  const int64_t sliceWidth = cr2Slices[1];
  const int64_t lastSliceWidth = cr2Slices[2];
  const int64_t sliceSamples = sliceWidth * rawHeight;
  if (sliceCount && !sliceSamples) throw SENSA_EXCEPTION_IO_CORRUPT;
  // Slices that span the frame's width, with lines enough for all its rows,
  // write every sample; any other layout may leave some, which must read as 0.
  const bool fillsFrame = sliceCount && !frame.shifted() && sliceCount * sliceWidth + lastSliceWidth == rawWidth &&
                          int64_t(jh.jpegHigh) * jwide >= int64_t(rawWidth) * rawHeight &&
                          (!rawPitch || rawPitch == 2u * rawWidth);
  if (!fillsFrame) clearRawFrame();

  int64_t row = 0, col = 0;  // running position of unsliced frames
  for (int jrow = 0; jrow < jh.jpegHigh; ++jrow) {
    checkCancel();
    const uint16_t* line = ljpeg_row(jrow, &jh);
    if (sliceCount) {
      // Cut the line where it crosses a slice row, so each piece is one run of a sensor row.
      int64_t index = int64_t(jrow) * jwide;
      for (int64_t jcol = 0; jcol < jwide;) {
        int64_t slice = index / sliceSamples;
        int64_t width = sliceWidth;
        if (slice >= sliceCount) {
          slice = sliceCount;
          width = lastSliceWidth;
        }
        if (!width) throw SENSA_EXCEPTION_IO_CORRUPT;
        const int64_t inSlice = index - slice * sliceSamples;
        const int64_t colInSlice = inSlice % width;
        const int64_t run = std::min(jwide - jcol, width - colInSlice);
        frame.storeRun(line + jcol, run, inSlice / width, colInSlice + slice * sliceWidth);
        jcol += run;
        index += run;
      }
    } else {
      // Another maker's interlaced layout: even lines from the top, odd ones from the bottom.
      if (loadFlags & 1) row = (jrow & 1) ? int64_t(height) - 1 - jrow / 2 : jrow / 2;
      for (int64_t jcol = 0; jcol < jwide; ++jcol) {
        if (frame.shifted() && (col -= 2) < 0) {
          col += rawWidth;
          --row;
        }
        frame.storeOne(line[jcol], row, col);
        if (++col >= rawWidth) {
          col = 0;
          ++row;
        }
      }
    }
  }
  ljpeg_end(&jh);
}

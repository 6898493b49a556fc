#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "ljpeg_test_stream.h"
#include "sensa/sensa.h"

using namespace ljpeg_test;

namespace {

struct Slices {
  int count, width, lastWidth;
};

// Where the stream's sample `index` belongs: slice after slice, each filled
// row by row, as the CR2 slice tag describes it.
void slicePosition(int64_t index, const Slices& s, int rawHeight, int64_t& row, int64_t& col) {
  int64_t slice = index / (int64_t(s.width) * rawHeight);
  int64_t width = s.width;
  if (slice >= s.count) {
    slice = s.count;
    width = s.lastWidth;
  }
  index -= slice * s.width * rawHeight;
  row = index / width;
  col = index % width + slice * s.width;
}

// Decodes `stream` into a frame with guard zones before and after it.
class GuardedFrame {
 public:
  GuardedFrame(int rawWidth, int rawHeight, const Slices& slices, std::vector<uint8_t> stream)
      : bytes_(std::move(stream)), stream_(bytes_.data(), bytes_.size()), lib_(std::make_unique<Sensa>(0x2)) {
    memory_.assign(kGuard + size_t(rawWidth) * rawHeight + kGuard, kPoison);
    std::fill(memory_.begin() + kGuard, memory_.end() - kGuard, 0);
    lib_->inputStream = &stream_;
    lib_->rawWidth = uint16_t(rawWidth);
    lib_->rawHeight = uint16_t(rawHeight);
    lib_->rawImage = memory_.data() + kGuard;
    lib_->cr2Slices[0] = uint16_t(slices.count);
    lib_->cr2Slices[1] = uint16_t(slices.width);
    lib_->cr2Slices[2] = uint16_t(slices.lastWidth);
  }
  ~GuardedFrame() {
    lib_->inputStream = nullptr;
    lib_->rawImage = nullptr;
  }
  Sensa& lib() { return *lib_; }
  uint16_t at(size_t linear) const { return memory_[kGuard + linear]; }
  bool guardsIntact() const {
    auto poisoned = [](uint16_t v) { return v == kPoison; };
    return std::all_of(memory_.begin(), memory_.begin() + kGuard, poisoned) &&
           std::all_of(memory_.end() - kGuard, memory_.end(), poisoned);
  }

 private:
  static constexpr size_t kGuard = 4096;
  static constexpr uint16_t kPoison = 0xDEAD;
  std::vector<uint16_t> memory_;
  std::vector<uint8_t> bytes_;
  Sensa_buffer_datastream stream_;
  std::unique_ptr<Sensa> lib_;
};

std::vector<uint16_t> counting(size_t n, int bits) {
  std::vector<uint16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint16_t((i * 37 + 11) & ((1u << bits) - 1));
  return v;
}

TEST(LjpegFrame, SlicesAreFilledColumnBlockByColumnBlock) {
  struct Case {
    int rawWidth, rawHeight;
    Slices slices;
    int wide, clrs;
  } cases[] = {
      {14, 3, {2, 4, 6}, 3, 2},   // two slices of 4 columns and a last one of 6
      {16, 5, {1, 8, 8}, 5, 4},   // two halves, lines that cross slice rows
      {24, 4, {3, 5, 9}, 12, 1},  // lines longer than a slice row
  };
  for (const Case& c : cases) {
    StreamSpec s;
    s.bits = 12;
    s.clrs = c.clrs;
    s.wide = c.wide;
    const size_t total = size_t(c.rawWidth) * c.rawHeight;
    s.high = int(total / (size_t(c.wide) * c.clrs));
    const auto samples = counting(total, s.bits);
    GuardedFrame frame(c.rawWidth, c.rawHeight, c.slices, encode(s, samples).bytes);
    frame.lib().lossless_jpeg_load_raw();
    for (size_t i = 0; i < total; ++i) {
      int64_t row, col;
      slicePosition(int64_t(i), c.slices, c.rawHeight, row, col);
      ASSERT_EQ(frame.at(size_t(row * c.rawWidth + col)), samples[i]) << "sample " << i << " width " << c.rawWidth;
    }
    EXPECT_TRUE(frame.guardsIntact());
  }
}

TEST(LjpegFrame, SliceArithmeticOfATwoSliceBody) {
  // {2, 1728, 1904} over 3516 rows: the second slice starts at row 0 column
  // 1728, the last one at column 3456.
  const Slices s{2, 1728, 1904};
  int64_t row, col;
  slicePosition(int64_t(1728) * 3516, s, 3516, row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1728);
  slicePosition(int64_t(2) * 1728 * 3516, s, 3516, row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 3456);
}

TEST(LjpegFrame, FramesOf3984ColumnsShiftTwoColumnsLeftWithoutWritingOutside) {
  const int rawWidth = 3984, rawHeight = 3;
  const Slices slices{1, 1992, 1992};
  StreamSpec s;
  s.clrs = 4;
  s.wide = 498;  // one stream line is one slice row
  s.high = rawWidth * rawHeight / (s.wide * s.clrs);
  const auto samples = counting(size_t(rawWidth) * rawHeight, s.bits);
  GuardedFrame frame(rawWidth, rawHeight, slices, encode(s, samples).bytes);
  frame.lib().lossless_jpeg_load_raw();
  EXPECT_TRUE(frame.guardsIntact());
  for (size_t i = 0; i < samples.size(); ++i) {
    int64_t row, col;
    slicePosition(int64_t(i), slices, rawHeight, row, col);
    const int64_t linear = row * rawWidth + col - 2;
    if (linear < 0) continue;  // the first row's first two samples fall off
    ASSERT_EQ(frame.at(size_t(linear)), samples[i]) << "sample " << i;
  }
  // The second slice's first two columns end the first slice's rows.
  EXPECT_EQ(frame.at(size_t(1990)), samples[size_t(1992 * rawHeight)]);
  // Nothing lands on the frame's last two samples.
  const size_t frameSamples = size_t(rawWidth) * rawHeight;
  EXPECT_EQ(frame.at(frameSamples - 1), 0);
  EXPECT_EQ(frame.at(frameSamples - 2), 0);
}

TEST(LjpegFrame, UnslicedFramesRunRowAfterRow) {
  StreamSpec s;
  s.clrs = 2;
  s.wide = 5;
  s.high = 3;
  const auto samples = counting(30, s.bits);
  GuardedFrame frame(6, 6, {0, 0, 0}, encode(s, samples).bytes);
  frame.lib().lossless_jpeg_load_raw();
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(frame.at(i), samples[i]) << i;
  for (size_t i = samples.size(); i < 36; ++i) EXPECT_EQ(frame.at(i), 0) << i;  // never decoded: still zero
}

TEST(LjpegFrame, RowsBeyondTheFrameAreCorrupt) {
  StreamSpec s;
  s.clrs = 2;
  s.wide = 4;
  // One line more than the frame holds is tolerated (and dropped), two are not.
  for (int extraRows : {1, 2}) {
    s.high = 4 + extraRows;
    GuardedFrame frame(8, 4, {0, 8, 8}, encode(s, counting(size_t(8) * s.high, s.bits)).bytes);
    frame.lib().cr2Slices[0] = 0;
    if (extraRows == 1) {
      EXPECT_NO_THROW(frame.lib().lossless_jpeg_load_raw());
    } else {
      EXPECT_THROW(frame.lib().lossless_jpeg_load_raw(), Sensa_exceptions);
    }
    EXPECT_TRUE(frame.guardsIntact());
  }
  // A zero slice width cannot place anything.
  s.high = 4;
  GuardedFrame zeroWidth(8, 4, {1, 0, 8}, encode(s, counting(32, s.bits)).bytes);
  EXPECT_THROW(zeroWidth.lib().lossless_jpeg_load_raw(), Sensa_exceptions);
}

}  // namespace

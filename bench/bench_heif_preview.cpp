// HEVC preview speed: forges the preview block of a full-size EOS R5 file
// recording HDR PQ previews (1620 x 1080, 10-bit 4:2:2) and times the preview
// step as a worker runs it: decoding with libde265 (four threads) and
// conversion to 8-bit RGB, the PQ-to-sRGB transform, and JPEG encoding.
// Prints the median of several runs in milliseconds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "buf2jpeg.h"
#include "canon_heif_decoder.h"
#include "heif_transform.h"

#ifdef TWINDLE_HAVE_FORGE
#include "forge/hdr_pq_preview.h"
#endif

namespace {

constexpr int kWidth = 1620;
constexpr int kHeight = 1080;
constexpr int kRuns = 15;

#ifdef TWINDLE_HAVE_FORGE
// A scene with smooth gradients and fine detail, so that the picture codes
// to a realistic size rather than to almost nothing.
forge::RgbImage scene() {
  forge::RgbImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.samples.resize(size_t(kWidth) * kHeight * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const double grain = double(noise >> 24) / 255.0 - 0.5;
      const double texture = 0.08 * std::sin(x * 0.21) * std::cos(y * 0.17) + 0.02 * grain;
      const double sky = double(kHeight - y) / kHeight;
      uint16_t* p = &image.samples[(size_t(y) * kWidth + x) * 3];
      const double rgb[3] = {0.25 + 0.5 * double(x) / kWidth, 0.3 + 0.4 * sky, 0.75 - 0.4 * double(x) / kWidth};
      for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::clamp(rgb[c] + texture, 0.0, 1.0) * 65535.0);
    }
  }
  return image;
}
#endif

double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

int main() {
#ifndef TWINDLE_HAVE_FORGE
  std::printf("bench_heif_preview needs the forge\n");
  return 0;
#else
  const std::vector<uint8_t> block = forge::makeHdrPqPreviewBlock(scene());
  std::printf("preview block: %d x %d, 10-bit 4:2:2 PQ, %zu bytes\n", kWidth, kHeight, block.size());
  canon_heif_decoder decoder;
  HeifTransform transform;
  transform.createHEIFTransform();
  if (!transform.transform()) {
    std::printf("no colour transform\n");
    return 1;
  }
  std::vector<double> decode, convert, encode, total;
  size_t jpegBytes = 0;
  // CPU time of all threads, which the machine's load does not inflate.
  const std::clock_t cpuStart = std::clock();
  for (int run = 0; run < kRuns; ++run) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    heif_decoder_rgbimage image;
    if (!decoder.parse_heif_preview(block.data(), uint32_t(block.size()), 8, 8, false, image)) {
      std::printf("decoding failed\n");
      return 1;
    }
    const auto t1 = clock::now();
    transform.apply(image);
    const auto t2 = clock::now();
    jpegBytes = size_t(buf2jpeg(image).size());
    const auto t3 = clock::now();
    decode.push_back(milliseconds(t1 - t0));
    convert.push_back(milliseconds(t2 - t1));
    encode.push_back(milliseconds(t3 - t2));
    total.push_back(milliseconds(t3 - t0));
  }
  std::printf("median of %d runs: decode+RGB %.1f ms, PQ->sRGB %.1f ms, JPEG %.1f ms, total %.1f ms (JPEG %zu bytes)\n",
              kRuns, median(decode), median(convert), median(encode), median(total), jpegBytes);
  const double cpuMs = 1000.0 * double(std::clock() - cpuStart) / CLOCKS_PER_SEC / kRuns;
  std::printf("CPU time per preview (all threads): %.1f ms\n", cpuMs);
  std::printf("load average: %s\n", loadAverage().c_str());
  return 0;
#endif
}

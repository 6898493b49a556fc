/*
 * Shared fixtures for the writer tests. makeMosaic fills a one-plane 16-bit image from a seeded
 * generator, and describe sets colour, level and naming tags on a negative, optionally adding a
 * two-matrix profile. Tests set up a negative with describe, give it a mosaic as its stage-1
 * image, and write to a path from ScratchFolder::file. The folder's destructor unlinks what it
 * lists and then removes the directory.
 */
#pragma once
// Builds negatives the way the DNG assembly does, with a synthetic mosaic, for
// the writer tests; and a scratch folder removed after each test.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dng/dng_auto_ptr.h"
#include "dng/dng_host.h"
#include "dng/dng_negative.h"
#include "dng/dng_simple_image.h"

namespace dng_test {

// A smooth gradient with noise and a few clipped spikes: compressible, but with
// every difference category exercised.
inline dng_simple_image* makeMosaic(dng_host& host, uint32_t width, uint32_t height, uint32_t seed) {
  // The image is returned as a raw pointer that the caller must take ownership of. Its bounds are
  // given as dng_rect(height, width).
  auto* image = new dng_simple_image(dng_rect(height, width), 1, ttShort, host.Allocator());
  // A seeded mt19937 makes the mosaic reproducible: the same seed always gives the same pixels.
  std::mt19937 rng(seed);
  dng_pixel_buffer& b = image->Buffer();
  for (uint32_t r = 0; r < height; ++r) {
    uint16_t* row = b.DirtyPixel_uint16(static_cast<int32_t>(r), 0);
    for (uint32_t c = 0; c < width; ++c) {
      // The base ramps diagonally across 0 to 8999 above 2048 and adds 0, 500 or 1000 by row and
      // column parity, so the 2x2 positions sit on different levels. For example, r=1, c=2 gives
      // 2048 + 13 + 500 = 2561, and the maximum with noise is 12110.
      const uint32_t base = 2048 + (r * 7 + c * 3) % 9000 + ((r & 1) + (c & 1)) * 500;
      uint32_t v = base + rng() % 64;
      // Roughly one pixel in 997 is forced to 0 or 65535. The extra rng draws this takes shift
      // every later value, so the whole pattern depends on the seed.
      if (rng() % 997 == 0) v = (rng() & 1) ? 65535 : 0;
      row[c] = static_cast<uint16_t>(v);
    }
  }
  return image;
}

// The tags the DNG assembly sets, with a plain camera profile unless `withProfile` is false.
inline void describe(dng_negative& n, bool withProfile = true) {
  n.SetDefaultScale(dng_urational(1, 1), dng_urational(1, 1));
  n.SetColorChannels(3);
  n.SetColorKeys(colorKeyRed, colorKeyGreen, colorKeyBlue);
  n.SetBayerMosaic(1);
  n.SetWhiteLevel(16383);
  n.SetQuadBlacks(510, 512, 514, 511);
  n.SetOriginalRawFileName("IMG_0001.CR3");
  n.SetNoiseReductionApplied(dng_urational(0, 1));
  n.SetBaselineNoise(0.6);
  n.SetBaselineSharpness(1.33);
  n.SetAntiAliasStrength(dng_urational(1, 1));
  n.SetAnalogBalance(dng_vector_3(1, 1, 1));
  n.SetGreenSplit(100);
  n.SetBaselineExposure(-0.25);
  n.SetModelName("Canon EOS R5");
  n.SetCameraNeutral(dng_vector_3(0.5, 1.0, 0.6667));
  // Without the profile the negative has no colour matrix, which RefusesBrokenLayouts uses to
  // build a negative the writer must reject.
  if (!withProfile) return;
  AutoPtr<dng_camera_profile> profile(new dng_camera_profile());
  // ColorMatrix1 pairs with CalibrationIlluminant1 (standard light A) and ColorMatrix2 with the
  // second illuminant (D65).
  profile->SetColorMatrix1(dng_matrix_3by3(1.16, -0.6048, 0.0405, -0.3331, 1.0643, 0.3113, -0.0007, 0.0513, 0.6109));
  profile->SetColorMatrix2(dng_matrix_3by3(0.9766, -0.2953, -0.1254, -0.4276, 1.2116, 0.2433, -0.0437, 0.1336, 0.5131));
  profile->SetCalibrationIlluminant1(lsStandardLightA);
  profile->SetCalibrationIlluminant2(lsD65);
  profile->SetProfileCalibrationSignature("com.sensa");
  profile->SetName("Embedded");
  n.AddProfile(profile);
}

class ScratchFolder {
 public:
  // mkdtemp rewrites the trailing XXXXXX of the array in place and creates the directory. That is
  // why tmpl is a writable array, and the result is copied into path_ before the array leaves
  // scope.
  ScratchFolder() {
    char tmpl[] = "/tmp/dng_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Every listed entry is unlinked first, because rmdir only removes an empty directory.
  ~ScratchFolder() {
    for (const std::string& name : entries()) unlink((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names come back in readdir order, which is unspecified, with '.' and '..' dropped; the tests
  // only compare against zero- or one-element lists.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(d);
    }
    return names;
  }

 private:
  std::string path_;
};

}  // namespace dng_test

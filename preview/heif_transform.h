#pragma once
// The BT.2100 PQ to sRGB colour transform of HEVC previews (Little CMS 2).
//
// Entry point for a worker: keep one HeifTransform for the worker's lifetime,
// call createHEIFTransform() when a decoded preview needs it and the handle
// is still empty, then apply() the transform to the 8-bit RGB raster. Use it
// from one thread only.

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "heif_decoder_rgbimage.h"

// The source profile, ITUR_2100_PQ_FULL.ICC as the build generated it.
std::vector<uint8_t> pqProfileBytes();

class HeifTransform {
 public:
  HeifTransform() = default;
  ~HeifTransform();
  HeifTransform(const HeifTransform&) = delete;
  HeifTransform& operator=(const HeifTransform&) = delete;

  // Creates the Little CMS context (once) and the transform from the PQ
  // profile to the built-in sRGB profile: 8-bit RGB in and out, perceptual
  // intent, high-resolution precalculation. Keeps an existing transform.
  // Leaves the handle empty when the profile is missing, shorter than 100
  // bytes or cannot be opened.
  void createHEIFTransform();

  cmsHTRANSFORM transform() const { return handle; }

  // Converts every stored row of an 8-bit RGB raster (pixelFormat 67) in
  // place. False, leaving the raster as it was, without a transform or for
  // other pixel formats.
  bool apply(heif_decoder_rgbimage& image) const;

 private:
  cmsContext context = nullptr;
  cmsHTRANSFORM handle = nullptr;
};

/*
 * Holds a Little CMS context and a PQ-to-sRGB transform built from profile bytes embedded at build
 * time, and applies it in place to 8-bit RGB rasters. apply does nothing until createHEIFTransform
 * has made the handle. The destructor deletes the transform before the context it was made in.
 */
#include "heif_transform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kMinProfileBytes = 100;
constexpr int kRgb8 = 3;                   // bytes per pixel of pixelFormat 67
constexpr size_t kPixelsPerBatch = 65536;  // pixels per cmsDoTransform call

}  // namespace

// The profile's bytes, compiled in by the build (embed_bytes.cmake).
extern const unsigned char kPqProfile[];
extern const size_t kPqProfile_size;

std::vector<uint8_t> pqProfileBytes() {
  return std::vector<uint8_t>(kPqProfile, kPqProfile + kPqProfile_size);
}

HeifTransform::~HeifTransform() {
  if (handle) cmsDeleteTransform(handle);
  if (context) cmsDeleteContext(context);
}

void HeifTransform::createHEIFTransform() {
  if (handle) return;
  const std::vector<uint8_t> profile = pqProfileBytes();
  if (profile.size() < kMinProfileBytes) return;
  // The context survives a failed transform, so a later attempt reuses it.
  if (!context) context = cmsCreateContext(nullptr, nullptr);
  if (!context) return;
  cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
  cmsHPROFILE pq = cmsOpenProfileFromMemTHR(context, profile.data(), cmsUInt32Number(profile.size()));
  if (srgb && pq)
    handle =
        cmsCreateTransformTHR(context, pq, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
  // The transform keeps what it needs of the profiles.
  if (pq) cmsCloseProfile(pq);
  if (srgb) cmsCloseProfile(srgb);
}

bool HeifTransform::apply(heif_decoder_rgbimage& image) const {
  if (!handle || image.pixelFormat != 67) return false;
  // Counts pixels over the whole stored buffer, cropped rows included; trailing bytes short of a
  // pixel are left alone.
  const size_t pixels = image.pixels.size() / kRgb8;
  // Batches go through scratch and are copied back; for example, 200000 pixels take calls of
  // 65536, 65536, 65536 and 3392.
  std::vector<uint8_t> scratch(std::min(pixels, kPixelsPerBatch) * kRgb8);
  for (size_t done = 0; done < pixels;) {
    const size_t count = std::min(kPixelsPerBatch, pixels - done);
    uint8_t* at = image.pixels.data() + done * kRgb8;
    cmsDoTransform(handle, at, scratch.data(), cmsUInt32Number(count));
    std::copy(scratch.begin(), scratch.begin() + count * kRgb8, at);
    done += count;
  }
  return true;
}

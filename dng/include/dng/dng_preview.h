#pragma once
// Previews written with the raw image: a JPEG preview (stored as given, in its
// own SubIFD) and an 8-bit RGB image preview (the IFD0 thumbnail). A list holds
// them in the order they were appended.

#include <string>
#include <vector>

#include "dng/dng_auto_ptr.h"
#include "dng/dng_image.h"
#include "dng/dng_memory.h"
#include "dng/dng_rect.h"
#include "dng/dng_types.h"

// PreviewColorSpace values.
enum : uint32 {
  previewColorSpace_Unknown = 0,
  previewColorSpace_GrayGamma22 = 1,
  previewColorSpace_sRGB = 2,
  previewColorSpace_AdobeRGB = 3,
  previewColorSpace_ProPhotoRGB = 4,
};

class dng_preview_info {
 public:
  std::string fApplicationName;     // PreviewApplicationName, written when not empty
  std::string fApplicationVersion;  // PreviewApplicationVersion, written when not empty
  std::string fDateTime;            // PreviewDateTime (ISO 8601), written when not empty
  uint32 fColorSpace = previewColorSpace_sRGB;
};

class dng_preview {
 public:
  virtual ~dng_preview() = default;
  dng_preview_info fInfo;

 protected:
  dng_preview() = default;
};

// A baseline JPEG. Width and height must be the JPEG's own.
class dng_jpeg_preview : public dng_preview {
 public:
  dng_point fPreviewSize;  // v = height, h = width
  uint32 fPhotometricInterpretation = 6;
  dng_point fYCbCrSubSampling = dng_point(2, 2);  // v, h (written as horizontal, vertical)
  AutoPtr<dng_memory_block> fCompressedData;
};

// An 8-bit image of 1 or 3 planes, written uncompressed.
class dng_image_preview : public dng_preview {
 public:
  AutoPtr<dng_image> fImage;
};

class dng_preview_list {
 public:
  dng_preview_list() = default;
  dng_preview_list(const dng_preview_list&) = delete;
  dng_preview_list& operator=(const dng_preview_list&) = delete;

  // The list takes ownership (`preview` is emptied).
  void Append(AutoPtr<dng_preview>& preview);
  uint32 Count() const { return static_cast<uint32>(fPreviews.size()); }
  const dng_preview& Preview(uint32 index) const { return *fPreviews[index]; }

 private:
  std::vector<AutoPtr<dng_preview>> fPreviews;
};

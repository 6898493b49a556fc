#include <cmath>
#include <cstring>

#include "failure_boundary.h"
#include "file_admission.h"
#include "sensa/sensa.h"

namespace {
bool cropIsSet(const sensa_inset_crop_t& crop) {
  return !(crop.left == 0xFFFF && crop.top == 0xFFFF);
}

void unsetCrop(sensa_inset_crop_t& crop) {
  crop = {0xFFFF, 0xFFFF, 0, 0};
}
}  // namespace

int Sensa::open_datastream(Sensa_abstract_datastream* stream) {
  openFaults = {};
  if (callerAbi != 0 && callerAbi != SENSA_ABI_VERSION) return SENSA_CALLER_ABI_MISMATCH;
  if (!stream) return 2;
  if (!stream->valid()) return SENSA_IO_ERROR;
  if (!streamSizeAdmitted(*stream, rawOptions)) return SENSA_TOO_BIG;

  // From here on streamOwned is 0: recycling after a failure never deletes the caller's stream.
  recycle();
  return atFailureBoundary([&]() -> int {
    if (!(preIdentifyCallback && preIdentifyCallback(this) == 1)) {
      inputStream = stream;
      progressFlags |= SENSA_PROGRESS_OPEN;
      identify();

      // Rotated sensor layouts are only meaningful for other makers' unpacked decoders.
      if ((rotatedWidth || rotatedLayout) && !dngVersion) {
        inputStream = nullptr;
        recycle();
        return SENSA_FILE_UNSUPPORTED;
      }

      // Make sure the main thumbnail is in the list.
      if (thumbOffset > 0 && thumbCount < SENSA_MAX_THUMBNAILS) {
        bool listed = false;
        for (int i = 0; i < thumbCount; ++i)
          if (thumbList[i].offset == thumbOffset && thumbList[i].length == thumbLength) listed = true;
        if (!listed) {
          sensa_thumbnail_item_t& item = thumbList[thumbCount++];
          item.kind = thumbKind ? thumbKind : 4;
          item.width = thumbWidth;
          item.height = thumbHeight;
          item.flip = -1;
          item.length = thumbLength;
          item.misc = thumbMisc;
          item.offset = thumbOffset;
        }
      }

      if (postIdentifyCallback) postIdentifyCallback(this);

      if (makerIndex == 8 && !dngVersion) {
        // A recommended crop that starts at the origin and is much narrower
        // than the frame is not a real crop.
        if (insetCrops[0].left == 0 && insetCrops[0].top == 0 && insetCrops[0].width < unsigned(0.8 * rawWidth))
          unsetCrop(insetCrops[0]);
        const sensa_canon_area_t& area = canonSensorArea;
        // An unset sensor area (left -1), or one that is empty or leaves the
        // frame, is no crop.
        const bool areaInFrame = area.left >= 0 && area.top >= 0 && area.right >= area.left &&
                                 area.bottom >= area.top && area.right < rawWidth && area.bottom < rawHeight;
        if (areaInFrame) {
          if (rawAspect == 0) {
            insetCrops[0].left = uint16_t(area.left);
            insetCrops[0].top = uint16_t(area.top);
            insetCrops[0].width = uint16_t(area.right - area.left + 1);
            insetCrops[0].height = uint16_t(area.bottom - area.top + 1);
          } else if (cropIsSet(insetCrops[0])) {
            // The aspect record is relative to the active area. A cleared
            // record stays cleared instead of wrapping its markers.
            insetCrops[0].left = uint16_t(insetCrops[0].left + area.left);
            insetCrops[0].top = uint16_t(insetCrops[0].top + area.top);
          }
        }
        // The maker note states levels on a 14-bit scale.
        if (rawBitsPerSample <= 13 && rawBitsPerSample > 0 &&
            int64_t((1u << rawBitsPerSample) - 1) < int64_t(canonSpecularWhite)) {
          const int shift = 14 - int(rawBitsPerSample);
          for (unsigned& limit : linearMax) limit >>= shift;
          for (int32_t& channelBlack : canonChannelBlack) channelBlack /= (1 << shift);
          canonMeanBlack /= (1 << shift);
          canonSpecularWhite /= (1 << shift);
          canonNormalWhite /= (1 << shift);
        }
      }
    }

    // Second inset crop: the recommended crop cut to the camera's aspect.
    const sensa_inset_crop_t& crop0 = insetCrops[0];
    if (rawAspect >= 99 && rawAspect <= 10000 && cropIsSet(crop0) && crop0.height > 0 && crop0.width > 0 &&
        unsigned(crop0.left) + crop0.width <= rawWidth && unsigned(crop0.top) + crop0.height <= rawHeight &&
        insetCrops[1].left == 0xFFFF && insetCrops[1].top == 0xFFFF) {
      const double ratio = double(crop0.width) / double(crop0.height);
      const double target = rawAspect / 1000.0;
      const double relation = ratio / target;
      if (relation < 0.98 || relation > 1.02) {
        sensa_inset_crop_t cut = crop0;
        if (target <= ratio) {
          cut.width = uint16_t(std::floor(target * crop0.height));
          cut.left = uint16_t(crop0.left + (crop0.width - cut.width) / 2);
        } else {
          cut.height = uint16_t(std::floor(crop0.width / target));
          cut.top = uint16_t(crop0.top + (crop0.height - cut.height) / 2);
        }
        insetCrops[1] = cut;
      }
    }

    progressFlags |= SENSA_PROGRESS_IDENTIFY;
    if (dataOffset > 0 && dataSize > 0 && dataOffset + dataSize > inputStream->size()) openFaults.truncated = true;
    if (rawCount == 0) {
      inputStream = nullptr;
      recycle();
      return SENSA_FILE_UNSUPPORTED;
    }
    halfHeight = height;
    halfWidth = width;
    takeRawDataSnapshot(false);
    progressFlags |= SENSA_PROGRESS_SIZE_ADJUST;
    return 0;
  });
}

// Chooses the raw frame, the decoder and the thumbnail among the parsed TIFF
// directories.

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "sensa/sensa.h"

namespace {

constexpr int kPhotometricRgb = 2;

bool makeIs(const char* make, const char* prefix) {
  return strncasecmp(make, prefix, std::strlen(prefix)) == 0;
}

// Thumbnail kinds: 4 JPEG bytes, 5 8-bit bitmap, 6 16-bit bitmap.
int thumbnailKind(const tiff_ifd_t& dir) {
  if (dir.ifdCompression == 6 || dir.ifdCompression == 7) return 4;
  return dir.ifdBps > 8 ? 6 : 5;
}

// rawWidth and rawHeight are 16-bit.
constexpr int kMaxFrameSide = 65535;

bool sameSize(const tiff_ifd_t& dir, int width, int height) {
  return dir.ifdWidth == width && dir.ifdHeight == height;
}

// Whether a CR2 raw frame whose JPEG header was read cannot be what it claims:
// no bytes; fewer bits than samples (each sample's code takes at least one bit);
// a size outside the 16-bit geometry; or slices that cannot hold its width.
bool impossibleCr2Frame(const tiff_ifd_t& dir) {
  int64_t bytes = dir.ifdBytes;
  for (int i = 1; i < dir.stripByteCountsCount; ++i) bytes += dir.stripByteCounts[i];
  if (bytes <= 0) return true;
  if (dir.ifdWidth > kMaxFrameSide || dir.ifdHeight > kMaxFrameSide) return true;
  if (int64_t(dir.ifdWidth) * dir.ifdHeight > 8 * bytes) return true;
  const uint16_t* slices = dir.ifdCr2Slices;
  if (slices[0] == 0) return false;
  return slices[1] == 0 || int64_t(slices[0]) * slices[1] + slices[2] < dir.ifdWidth;
}

// Marks the CR2 raw frames that cannot be valid, so that a damaged frame makes
// the file damaged instead of leaving it with fewer frames. Frames whose data
// cannot be found or whose header cannot be read were marked while parsing.
// The frames of a file share one size: the sensor's size from the maker note
// when a frame has it, else the first sound frame's.
void noteImpossibleCr2Frames(Sensa& lib) {
  std::vector<const tiff_ifd_t*> sound;
  for (int i = 0; i < lib.tiffIfdCount; ++i) {
    const tiff_ifd_t& dir = lib.tiffIfds[i];
    if (dir.ifdJpegFrame == 0 || dir.ifdWidth <= 0 || dir.ifdHeight <= 0) continue;
    if (impossibleCr2Frame(dir))
      lib.openFaults.noteDamagedFrame(unsigned(dir.ifdJpegFrame));
    else
      sound.push_back(&dir);
  }
  if (sound.size() < 2) return;
  int width = sound.front()->ifdWidth, height = sound.front()->ifdHeight;
  for (const tiff_ifd_t* dir : sound)
    if (sameSize(*dir, lib.canonSensorWidth, lib.canonSensorHeight)) {
      width = dir->ifdWidth;
      height = dir->ifdHeight;
    }
  for (const tiff_ifd_t* dir : sound)
    if (!sameSize(*dir, width, height)) lib.openFaults.noteDamagedFrame(unsigned(dir->ifdJpegFrame));
}

}  // namespace

void Sensa::apply_tiff() {
  const bool sony = makeIs(make, "SONY");
  const int64_t fileSize = inputStream->size();
  noteImpossibleCr2Frames(*this);

  // Raw frame: the largest candidate; among candidates of equal size the
  // frameIndex-th one (a Dual Pixel CR2 holds two raw frames of one size).
  int raw = -1;
  unsigned tieCounter = 0;
  int maxSamples = 0;
  for (int i = 0; i < tiffIfdCount; ++i) {
    const tiff_ifd_t& dir = tiffIfds[i];
    // Thumbnails have at most three colours; a four-component raw frame must
    // not hide them.
    maxSamples = std::max(maxSamples, std::min(dir.ifdSamples, 3));
    if (dir.ifdWidth < 1 || dir.ifdWidth > 65535 || dir.ifdHeight < 1 || dir.ifdHeight > 65535) continue;
    if (dir.ifdBps < 0 || dir.ifdBps >= 33 || dir.ifdSamples >= 13) continue;
    if (dir.ifdPhotometric == kPhotometricRgb && dir.ifdSamples >= 4 && dir.ifdExtraSamples) continue;
    if (dir.ifdCompression == 6 && dir.ifdSamples == 3 && !(sony && dir.ifdBps > 11)) continue;
    const int64_t candidateSize = int64_t(dir.ifdWidth) * dir.ifdHeight * (tiffBps ? dir.ifdBps : 1);
    const int64_t chosenSize = int64_t(rawWidth) * rawHeight * (tiffBps ? tiffBps : 1);
    if (candidateSize <= 0) continue;
    bool choose = false;
    if (candidateSize > chosenSize) {
      choose = true;
      tieCounter = 1;
    } else if (candidateSize == chosenSize) {
      choose = frameIndex == tieCounter;
      ++tieCounter;
    }
    if (!choose) continue;
    raw = i;
    rawWidth = uint16_t(dir.ifdWidth);
    rawHeight = uint16_t(dir.ifdHeight);
    tiffBps = dir.ifdBps;
    tiffCompression = dir.ifdCompression;
    tiffSampleFormat = dir.ifdSampleFormat;
    dataOffset = dir.ifdOffset;
    dataSize = dir.ifdBytes;
    tiffFlip = dir.ifdFlip;
    tiffSamples = dir.ifdSamples;
    tiffTileWidth = dir.ifdTileWidth;
    tiffTileLength = dir.ifdTileLength;
    if (dir.ifdShutter != 0) shutter = dir.ifdShutter;
  }
  if (tieCounter && rawCount == 1) rawCount = tieCounter;

  if (!rawDecoder && raw >= 0) {
    switch (tiffCompression) {
      case 6:
      case 7:
      case 99:
        if (!sony) rawDecoder = &Sensa::lossless_jpeg_load_raw;
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        rawCount = 0;
        break;
      default:
        break;
    }
  }

  if (!dngVersion) {
    // Full-colour uncompressed or 8-bit data is a converted image, not a raw frame.
    if (tiffSamples == 3 && dataOffset > 0 && (tiffCompression & 0xFF00) != 0x8000 && tiffBps != 14 && !sony)
      rawCount = 0;
    if (tiffBps == 8 && !makeIs(make, "Phase One") && !makeIs(make, "Leaf") && !makeIs(make, "Kodak")) rawCount = 0;
    if (raw >= 0 && tiffIfds[raw].ifdPhotometric == kPhotometricRgb && tiffIfds[raw].ifdExtraSamples &&
        tiffIfds[raw].ifdSamples > 3)
      rawCount = 0;
  }

  // Thumbnail: the largest other image, weighed against its bit depth; every
  // distinct one is listed.
  int64_t bestScore = 0;
  for (int i = 0; i < tiffIfdCount; ++i) {
    if (i == raw) continue;
    const tiff_ifd_t& dir = tiffIfds[i];
    const bool sampleMatch = dir.ifdSamples == maxSamples || (dir.ifdCompression == 7 && dir.ifdSamples == 1);
    if (!sampleMatch || dir.ifdBps < 1 || dir.ifdBps > 32) continue;
    if (dir.ifdWidth < 1 || dir.ifdWidth >= 65536 || dir.ifdHeight < 1 || dir.ifdHeight >= 65536) continue;
    if (dir.ifdOffset <= 0 || dir.ifdBytes <= 0 || dir.ifdOffset > fileSize || dir.ifdBytes > fileSize - dir.ifdOffset)
      continue;
    const unsigned misc = unsigned(dir.ifdBps) | unsigned(dir.ifdSamples) << 5;
    const int kind = thumbnailKind(dir);

    bool listed = false;
    for (int t = 0; t < thumbCount; ++t)
      if (thumbList[t].offset == dir.ifdOffset) listed = true;
    if (!listed && thumbCount < SENSA_MAX_THUMBNAILS) {
      sensa_thumbnail_item_t& item = thumbList[thumbCount++];
      item.kind = kind;
      item.width = uint16_t(dir.ifdWidth);
      item.height = uint16_t(dir.ifdHeight);
      item.flip = dir.ifdFlip;
      item.length = unsigned(dir.ifdBytes);
      item.misc = misc;
      item.offset = dir.ifdOffset;
    }

    const int64_t score = int64_t(dir.ifdWidth) * dir.ifdHeight / (int64_t(dir.ifdBps) * dir.ifdBps + 1);
    if (score > bestScore) {
      bestScore = score;
      thumbOffset = dir.ifdOffset;
      thumbLength = unsigned(dir.ifdBytes);
      thumbWidth = uint16_t(dir.ifdWidth);
      thumbHeight = uint16_t(dir.ifdHeight);
      thumbMisc = misc;
      thumbKind = kind;
    }
  }

  for (int i = 0; i < tiffIfdCount; ++i)
    if (tiffIfds[i].ifdFlip) tiffFlip = tiffIfds[i].ifdFlip;
}

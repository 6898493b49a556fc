// CRX frame decoding: a fixed small 4-plane track header, then the bytes are
// the frame (frame header, tile/plane/subband headers and band data).
#include <algorithm>
#include <cstdint>

#include "sensa/sensa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kSetupBytes = 4;
  if (size < kSetupBytes) return 0;
  static Sensa* lib = new Sensa(0x2, SENSA_ABI_VERSION);
  Sensa_buffer_datastream stream(data, size);

  lib->recycle();
  lib->crxDecodeThreads = 1;
  lib->inputStream = &stream;
  crx_data_header_t& track = lib->crxTracks[0];
  track.headerVersion = (data[0] & 1) ? 0x200 : 0x100;
  track.frameWidth = track.tileWidthPixels = 2 * (data[1] % 64 + 1);
  track.frameHeight = track.tileHeightPixels = 2 * (data[2] % 64 + 1);
  if (data[3] & 0x80) track.tileWidthPixels = std::max(2, track.frameWidth / 2 & ~1);
  track.bitsPerSample = track.medianBitDepth = 14;
  track.planeCount = 4;
  track.cfaCode = 0;
  track.codingType = 0;
  track.waveletLevels = data[3] % 4;
  // Frame header of a well-formed frame: per tile a tile header and, per plane,
  // a plane header and one header per subband.
  const int tiles = track.frameWidth / track.tileWidthPixels;
  track.frameHeaderSize = tiles * (12 + track.planeCount * (12 + 12 * (1 + 3 * track.waveletLevels)));
  track.trackKind = 1;
  lib->crxTrackCount = 0;
  lib->crxTrackSelected = 0;
  lib->rawWidth = lib->width = uint16_t(track.frameWidth);
  lib->rawHeight = lib->height = uint16_t(track.frameHeight);
  lib->filters = 0x94949494;
  lib->colors = 3;
  lib->rawCount = 1;
  lib->rawDecoder = &Sensa::crxLoadRaw;
  lib->dataOffset = kSetupBytes;
  lib->dataSize = int64_t(size - kSetupBytes);
  lib->progressFlags = SENSA_PROGRESS_OPEN | SENSA_PROGRESS_IDENTIFY | SENSA_PROGRESS_SIZE_ADJUST;
  lib->unpack();
  lib->inputStream = nullptr;
  lib->recycle();
  return 0;
}

#pragma once

// Decoding one CRX sample the way unpack does after CR3 track selection: the
// CMP1 header fills the selected track, the sample sits in a memory stream
// behind a few unrelated bytes, and the frame lands in a caller-owned buffer.

#include <cstdint>
#include <memory>
#include <vector>

#include "sensa/sensa.h"

struct CrxDecodeResult {
  int code = 0;  // 0, or the error code the thrown failure kind maps to
  unsigned dataErrors = 0;
  int width = 0, height = 0;
  std::vector<uint16_t> raw;  // width x height samples, row-major
};

constexpr uint16_t kCrxUnwrittenSample = 0xBEEF;

struct CrxDecodeSettings {
  unsigned threads = 1;
  int frameHeaderSize = 0;  // non-zero: replaces the CMP1 value
  unsigned maxRawMemoryMb = 2048;
};

inline CrxDecodeResult decodeCrxSample(const std::vector<uint8_t>& cmp1, const std::vector<uint8_t>& sample,
                                       const CrxDecodeSettings& settings) {
  constexpr size_t kLeadingBytes = 24;
  std::vector<uint8_t> file(kLeadingBytes, 0xA5);
  file.insert(file.end(), sample.begin(), sample.end());
  auto sensa = std::make_unique<Sensa>(0x2);
  Sensa_buffer_datastream stream(file.data(), file.size());
  CrxDecodeResult result;
  if (sensa->crxParseImageHeader(cmp1.data(), 0, int(cmp1.size())) != 0) {
    result.code = -1;
    return result;
  }
  crx_data_header_t& track = sensa->crxTracks[0];
  if (settings.frameHeaderSize) track.frameHeaderSize = settings.frameHeaderSize;
  result.width = track.frameWidth;
  result.height = track.frameHeight;
  std::vector<uint16_t> buffer(size_t(result.width) * size_t(result.height + 8), kCrxUnwrittenSample);
  sensa->inputStream = &stream;
  sensa->crxTrackSelected = 0;
  sensa->dataOffset = int64_t(kLeadingBytes);
  sensa->dataSize = int64_t(sample.size());
  sensa->rawWidth = uint16_t(result.width);
  sensa->rawHeight = uint16_t(result.height);
  sensa->rawPitch = unsigned(result.width) * 2;
  sensa->rawImage = buffer.data();
  sensa->crxDecodeThreads = settings.threads;
  sensa->maxRawMemoryMb = settings.maxRawMemoryMb;
  try {
    sensa->crxLoadRaw();
  } catch (Sensa_exceptions kind) {
    result.code = sensa_exception_code(kind);
  }
  result.dataErrors = sensa->dataErrorCount;
  sensa->rawImage = nullptr;
  sensa->inputStream = nullptr;
  buffer.resize(size_t(result.width) * size_t(result.height));
  result.raw = std::move(buffer);
  return result;
}

// A test picture: smooth gradients, a flat patch (runs), a hard edge and
// noise, within `bits` bits.
inline std::vector<uint16_t> crxTestPicture(int width, int height, int bits, uint32_t seed) {
  std::vector<uint16_t> raw(size_t(width) * size_t(height));
  const int top = (1 << bits) - 1;
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      int v;
      if (x < width / 4 && y < height / 3)
        v = top / 8;  // flat: coded as runs
      else if (x > width * 3 / 4)
        v = (y / 7 % 2) ? top - 3 : 5;  // hard edges, near both ends of the range
      else
        v = (x * 37 + y * 23) % (top / 2) + int(state >> 27) + top / 4;
      raw[size_t(y) * width + x] = uint16_t(std::min(std::max(v, 0), top));
    }
  }
  return raw;
}

inline CrxDecodeResult decodeCrxSample(const std::vector<uint8_t>& cmp1, const std::vector<uint8_t>& sample,
                                       unsigned threads) {
  CrxDecodeSettings settings;
  settings.threads = threads;
  return decodeCrxSample(cmp1, sample, settings);
}

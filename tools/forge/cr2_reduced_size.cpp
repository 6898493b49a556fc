#include "cr2_reduced_size.h"

#include <stdexcept>

namespace forge {

namespace {

constexpr int kPrecision = 15;

void appendBe16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void appendMarker(std::vector<uint8_t>& out, uint8_t code, int payloadLength) {
  out.push_back(0xFF);
  out.push_back(code);
  appendBe16(out, payloadLength + 2);
}

}  // namespace

std::vector<uint8_t> encodeReducedSizeFrame(Cr2ReducedSize kind, int width, int height) {
  if (kind == Cr2ReducedSize::None) throw std::invalid_argument("no reduced-size layout given");
  if (width < 2 || height < 2 || width % 2 || height % 2 || width > 65535 || height > 65535)
    throw std::invalid_argument("reduced-size frames need even sizes from 2 to 65534");
  const int lumaDown = kind == Cr2ReducedSize::SRaw ? 2 : 1;

  std::vector<uint8_t> out{0xFF, 0xD8};
  // One table with a single one-bit code, for difference category 0.
  appendMarker(out, 0xC4, 1 + 16 + 1);
  out.push_back(0x00);
  for (int length = 1; length <= 16; ++length) out.push_back(length == 1 ? 1 : 0);
  out.push_back(0x00);

  appendMarker(out, 0xC3, 6 + 3 * 3);
  out.push_back(kPrecision);
  appendBe16(out, height);
  appendBe16(out, width);
  out.push_back(3);
  const uint8_t sampling[3] = {static_cast<uint8_t>(0x20 | lumaDown), 0x11, 0x11};
  for (int c = 0; c < 3; ++c) {
    out.push_back(static_cast<uint8_t>(c + 1));
    out.push_back(sampling[c]);
    out.push_back(0);
  }

  appendMarker(out, 0xDA, 1 + 2 * 3 + 3);
  out.push_back(3);
  for (int c = 0; c < 3; ++c) {
    out.push_back(static_cast<uint8_t>(c + 1));
    out.push_back(0x00);
  }
  out.push_back(1);  // predictor: the sample to the left
  out.push_back(0);
  out.push_back(0);

  // Every difference is 0: one 0 bit per sample, luma samples and both chroma
  // samples of each MCU; the last byte is padded with 1 bits.
  const uint64_t mcus = uint64_t(width / 2) * uint64_t(height / lumaDown);
  const uint64_t bits = mcus * uint64_t(2 * lumaDown + 2);
  out.insert(out.end(), size_t(bits / 8), 0x00);
  if (bits % 8) out.push_back(static_cast<uint8_t>(0xFF >> (bits % 8)));
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace forge

/*
 * Writes a one-channel float TIFF in two stages. TiffWriter first lays out the header and IFD for
 * strips of known sizes. Each strip's samples are then streamed, converted to little-endian,
 * through OutputFile at the offsets that layout chose. A failure at any step returns false with
 * its reason, and OutputFile removes the partial file.
 */
#include "views/float_tiff.h"

#include "views/output_file.h"

#include <dng/tiff_writer.h>
#include <twindle/byte_order.h>
#include <twindle/tiff_tags.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kStripBytes = 1 << 18;  // about 256 KiB of samples per strip

}  // namespace

bool writeFloatTiff(const std::string& path, int width, int height, const float* samples,
                    const std::string& description, std::string* error) {
  namespace tag = twindle::tag;
  const auto fail = [&](const std::string& reason) {
    if (error) *error = reason;
    return false;
  };
  if (width <= 0 || height <= 0 || !samples) return fail("no samples");
  // Rows per strip keep each strip near kStripBytes: width 1000 gives 262144 / 4000 = 65 rows. A
  // width over 65536 still gets one row, and a picture shorter than that gets no more rows than
  // its height.
  const int rowsPerStrip = std::clamp(kStripBytes / (4 * width), 1, height);
  const int strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  std::vector<uint64_t> stripSizes;
  std::vector<size_t> blobs;
  for (int s = 0; s < strips; ++s) {
    stripSizes.push_back(uint64_t(std::min(rowsPerStrip, height - s * rowsPerStrip)) * width * 4);
    // Strip s is blob s, and the layout decides where each blob lands.
    blobs.push_back(size_t(s));
  }
  std::vector<uint32_t> byteCounts(stripSizes.begin(), stripSizes.end());

  twindle::TiffIfd ifd;
  ifd.setLong(tag::NewSubfileType, 0);
  ifd.setLong(tag::ImageWidth, uint32_t(width));
  ifd.setLong(tag::ImageLength, uint32_t(height));
  ifd.setShort(tag::BitsPerSample, 32);
  ifd.setShort(tag::Compression, 1);
  ifd.setShort(tag::PhotometricInterpretation, 1);  // BlackIsZero
  ifd.setAscii(tag::ImageDescription, description);
  ifd.setBlobOffsets(tag::StripOffsets, blobs);
  ifd.setShort(tag::SamplesPerPixel, 1);
  ifd.setLong(tag::RowsPerStrip, uint32_t(rowsPerStrip));
  ifd.setLongs(tag::StripByteCounts, byteCounts);
  ifd.setShort(tag::PlanarConfiguration, 1);
  ifd.setShort(tag::SampleFormat, 3);  // IEEE floating point

  twindle::TiffLayout layout;
  try {
    layout = twindle::TiffWriter().layout({ifd}, stripSizes);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  twindle::OutputFile file;
  bool written = file.open(path) && file.write(layout.bytes.data(), layout.bytes.size());
  // end is the number of bytes written so far, which tells how much padding goes before the next
  // strip.
  uint64_t end = layout.bytes.size();
  std::vector<uint8_t> strip;
  for (int s = 0; s < strips && written; ++s) {
    // Blobs start on even offsets: pad up to the strip's offset.
    if (layout.blobOffsets[s] > end) {
      strip.assign(size_t(layout.blobOffsets[s] - end), 0);
      written = file.write(strip.data(), strip.size());
    }
    strip.resize(size_t(stripSizes[s]));
    // Every strip but the last holds exactly rowsPerStrip rows, so strip s starts s * rowsPerStrip
    // rows into the samples.
    const float* first = samples + size_t(s) * rowsPerStrip * width;
    for (size_t i = 0; i < strip.size() / 4; ++i) {
      uint32_t bits;
      // memcpy takes the float's bit pattern without reading the float through a uint32_t pointer.
      std::memcpy(&bits, first + i, 4);
      twindle::storeLe32(&strip[4 * i], bits);
    }
    written = written && file.write(strip.data(), strip.size());
    // After each strip, end moves to the strip's last byte, so the padding for strip s + 1 is
    // measured from there.
    end = layout.blobOffsets[s] + stripSizes[s];
  }
  // Any failed write has already closed and removed the file inside OutputFile, so only the reason
  // is passed on.
  if (!written || !file.finish()) return fail(file.error());
  return true;
}

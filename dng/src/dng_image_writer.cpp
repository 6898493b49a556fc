/*
 * Writes a negative's raw image, previews and metadata as a DNG (TIFF) file. WriteDNG checks the
 * layout, then builds the preview IFDs and the raw IFD, recording every run of data in a BlobList
 * by index. The TIFF writer then lays out the directories followed by those blobs. The directories
 * and all known data are written from that first layout. For compressed raw, the tiles are coded
 * in parallel and streamed in order, the layout is recomputed with their real sizes, and the
 * directories are rewritten at offset 0; both layouts must have the same size, because the data
 * already follows the first.
 */
#include "dng/dng_image_writer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dng/dng_exception.h"
#include "dng/dng_initialize.h"
#include "dng/dng_simple_image.h"
#include "dng/tiff_writer.h"
#include "exif_directories.h"
#include "parallel_tasks.h"
#include "raw_tile_encoder.h"
#include "twindle/tiff_tags.h"

namespace {

using twindle::TiffIfd;
using twindle::TiffRational;
using twindle::TiffSRational;
namespace tag = twindle::tag;

constexpr uint16 kCompressionNone = 1;
constexpr uint16 kCompressionJpeg = 7;
constexpr uint16 kPhotometricRgb = 2;
constexpr uint16 kPhotometricBlackIsZero = 1;
constexpr uint16 kPhotometricCfa = 32803;
// Uncompressed strips of about this many bytes.
constexpr uint64 kStripBytes = 1 << 20;

// One run of bytes placed after the directories: borrowed from an image or
// owned here (converted strips and thumbnails); a raw tile has no bytes yet.
struct Blob {
  // Null data marks a compressed raw tile; its bytes are streamed later by streamCompressedRaw,
  // not copied from here.
  const uint8* data = nullptr;
  uint64 size = 0;
};

class BlobList {
 public:
  // Returns the blob's index, which the IFDs use to refer to the blob's file offset.
  size_t addBorrowed(const uint8* data, uint64 size) {
    blobs_.push_back({data, size});
    return blobs_.size() - 1;
  }
  size_t addOwned(std::vector<uint8> bytes) {
    // Each owned vector sits behind its own unique_ptr, so the data pointer stored in blobs_ stays
    // valid as owned_ grows.
    owned_.push_back(std::make_unique<std::vector<uint8>>(std::move(bytes)));
    return addBorrowed(owned_.back()->data(), owned_.back()->size());
  }
  const std::vector<Blob>& blobs() const { return blobs_; }
  // Sizes in blob order, as the layout expects; raw tile entries are 0 until WriteDNG patches
  // them.
  std::vector<uint64> sizes() const {
    std::vector<uint64> s;
    for (const Blob& b : blobs_) s.push_back(b.size);
    return s;
  }

 private:
  std::vector<Blob> blobs_;
  std::vector<std::unique_ptr<std::vector<uint8>>> owned_;
};

TiffRational rational(const dng_urational& r) {
  return {r.n, r.d};
}

// Each entry becomes a signed rational over the given denominator, in row-major order.
std::vector<TiffSRational> matrixValues(const dng_matrix& m, int32 denominator) {
  std::vector<TiffSRational> values;
  for (uint32 r = 0; r < m.Rows(); ++r) {
    for (uint32 c = 0; c < m.Cols(); ++c) {
      dng_srational v;
      v.Set_real64(m[r][c], denominator);
      values.push_back({v.n, v.d});
    }
  }
  return values;
}

// Three floats per delta (hue shift, saturation scale, value scale), in the map's own order.
std::vector<float> mapValues(const dng_hue_sat_map& map) {
  std::vector<float> values;
  values.reserve(map.Deltas().size() * 3);
  for (const dng_hue_sat_map::HSBModify& d : map.Deltas()) {
    values.push_back(d.fHueShift);
    values.push_back(d.fSatScale);
    values.push_back(d.fValScale);
  }
  return values;
}

// Both dimensions use SHORT only when both fit in 16 bits; otherwise both use LONG, so the two
// tags always share one type.
void setSize(TiffIfd& ifd, uint32 width, uint32 height) {
  if (width <= 0xFFFF && height <= 0xFFFF) {
    ifd.setShort(tag::ImageWidth, static_cast<uint16>(width));
    ifd.setShort(tag::ImageLength, static_cast<uint16>(height));
  } else {
    ifd.setLong(tag::ImageWidth, width);
    ifd.setLong(tag::ImageLength, height);
  }
}

void setShortOrLong(TiffIfd& ifd, uint16 t, uint32 value) {
  if (value <= 0xFFFF) {
    ifd.setShort(t, static_cast<uint16>(value));
  } else {
    ifd.setLong(t, value);
  }
}

// The samples of the stage-1 image as rows of 16-bit values; borrowed from a
// simple image, copied from any other.
class RawSamples {
 public:
  // A simple image whose column step is 1 is read in place; any other image, or a simple one with
  // a wider column step, is copied through Get into a packed width by height vector.
  explicit RawSamples(const dng_image& image) {
    width_ = image.Width();
    height_ = image.Height();
    if (const auto* simple = dynamic_cast<const dng_simple_image*>(&image)) {
      const dng_pixel_buffer& b = simple->Buffer();
      // Points at plane 0 of the top-left sample of the bounds, so row(0) is the image's first
      // row.
      data_ = b.ConstPixel_uint16(image.Bounds().t, image.Bounds().l, 0);
      rowStep_ = b.fRowStep;
      // The buffer's row step is kept as it is; only a column step of 1 makes each row contiguous.
      if (b.fColStep == 1) return;
    }
    copy_.resize(static_cast<size_t>(width_) * height_);
    // One plane of 16-bit samples with a row step of width: the packed layout that row() then
    // walks.
    dng_pixel_buffer buffer(image.Bounds(), 0, 1, ttShort, static_cast<int32>(width_), copy_.data());
    image.Get(buffer);
    data_ = copy_.data();
    rowStep_ = width_;
  }
  // The multiply is done in 64 bits so a large row index times a large step does not overflow.
  const uint16* row(uint32 r) const { return data_ + static_cast<int64>(r) * rowStep_; }
  int64 rowStep() const { return rowStep_; }
  uint32 width() const { return width_; }
  uint32 height() const { return height_; }

 private:
  const uint16* data_ = nullptr;
  int64 rowStep_ = 0;
  uint32 width_ = 0, height_ = 0;
  std::vector<uint16> copy_;
};

// True when the low byte of a 16-bit value comes first in memory.
bool littleEndianHost() {
  const uint16 probe = 1;
  return *reinterpret_cast<const uint8*>(&probe) == 1;
}

void addUncompressedRaw(const RawSamples& raw, TiffIfd& ifd, BlobList& blobs) {
  // For a width of 6000, a row is 12000 bytes and 1048576 / 12000 gives 87 rows per strip; the
  // result is clamped to at least 1 and at most the height. checkLayout requires a width of at
  // least 2, so rowBytes is never 0.
  const uint64 rowBytes = static_cast<uint64>(raw.width()) * 2;
  const uint32 rowsPerStrip =
      static_cast<uint32>(std::max<uint64>(1, std::min<uint64>(raw.height(), kStripBytes / rowBytes)));
  std::vector<size_t> strips;
  std::vector<uint32> counts;
  for (uint32 top = 0; top < raw.height(); top += rowsPerStrip) {
    // The last strip may be shorter: a height of 200 with 87 rows per strip gives strips of 87, 87
    // and 26 rows.
    const uint32 rows = std::min(rowsPerStrip, raw.height() - top);
    const uint64 bytes = rowBytes * rows;
    // Packed rows on a low-byte-first host already have the byte order written below, so the strip
    // is borrowed without copying.
    if (raw.rowStep() == raw.width() && littleEndianHost()) {
      strips.push_back(blobs.addBorrowed(reinterpret_cast<const uint8*>(raw.row(top)), bytes));
    } else {
      std::vector<uint8> strip(bytes);
      for (uint32 r = 0; r < rows; ++r) {
        const uint16* s = raw.row(top + r);
        uint8* d = &strip[r * rowBytes];
        for (uint32 c = 0; c < raw.width(); ++c) {
          // Low byte first, then high byte.
          d[2 * c] = static_cast<uint8>(s[c]);
          d[2 * c + 1] = static_cast<uint8>(s[c] >> 8);
        }
      }
      strips.push_back(blobs.addOwned(std::move(strip)));
    }
    counts.push_back(static_cast<uint32>(bytes));
  }
  ifd.setShort(tag::Compression, kCompressionNone);
  ifd.setBlobOffsets(tag::StripOffsets, strips);
  setShortOrLong(ifd, tag::RowsPerStrip, rowsPerStrip);
  ifd.setLongs(tag::StripByteCounts, counts);
}

// Tiles of lossless JPEG. The tags refer to `count` blobs whose sizes are
// known only once coded; streamCompressedRaw writes them.
struct TileGrid {
  uint32 across = 0;
  uint32 down = 0;
  size_t count() const { return static_cast<size_t>(across) * down; }
};

TileGrid addCompressedRaw(const RawSamples& raw, TiffIfd& ifd, BlobList& blobs, std::vector<size_t>& tileBlobs) {
  const uint32 tile = dng_image_writer::kRawTileSize;
  // Ceiling division: if the tile size were 512, a width of 6000 would need 12 tiles across.
  const TileGrid grid{(raw.width() + tile - 1) / tile, (raw.height() + tile - 1) / tile};
  // One placeholder blob per tile, in row-major order, with no data and size 0; its index goes to
  // tileBlobs so its size can be patched later.
  for (size_t i = 0; i < grid.count(); ++i) tileBlobs.push_back(blobs.addBorrowed(nullptr, 0));
  ifd.setShort(tag::Compression, kCompressionJpeg);
  setShortOrLong(ifd, tag::TileWidth, tile);
  setShortOrLong(ifd, tag::TileLength, tile);
  ifd.setBlobOffsets(tag::TileOffsets, tileBlobs);
  // Zero counts give the entry its final shape; the real counts replace them once the tiles are
  // coded.
  ifd.setLongs(tag::TileByteCounts, std::vector<uint32>(grid.count(), 0));
  return grid;
}

// Codes the tiles on `threads` threads and writes each, in order, straight from
// its coder to the stream from `position` on (each on an even offset). Returns
// the byte counts; `position` ends after the last tile.
//
// A tile coded before the one ahead of it is written stays in its coder, and
// its worker goes on with another coder from a small pool: a worker slowed
// down (by the other threads of the machine) holds up no other. A worker takes
// the next tile only once it holds a coder, so the tile to be written next is
// always in a worker's hands and the pool never runs dry for it.
std::vector<uint32> streamCompressedRaw(const RawSamples& raw, const TileGrid& grid, uint32 threads, dng_stream& stream,
                                        uint64& position) {
  const uint32 tile = dng_image_writer::kRawTileSize;
  const size_t tiles = grid.count();
  // At least one worker, and never more workers than tiles.
  const unsigned workers = static_cast<unsigned>(std::min<size_t>(std::max<uint32>(threads, 1), tiles));
  constexpr size_t kNone = ~size_t{0};
  std::vector<uint32> counts(tiles);
  std::vector<std::unique_ptr<twindle::RawTileEncoder>> coders;
  std::vector<size_t> freeCoders;
  // Up to two coders per worker. A worker waits only when every coder is busy or holding a coded
  // tile that is waiting for its turn.
  const size_t poolLimit = size_t{workers} * 2;
  std::vector<size_t> coderOfTile(tiles, kNone);  // a coded tile waiting for its turn
  std::vector<size_t> sizeOfTile(tiles, 0);
  const twindle::RawTileSource source{raw.row(0), raw.rowStep(), raw.width(), raw.height()};
  std::mutex lock;
  std::condition_variable coderFreed;
  size_t nextTile = 0;
  size_t turn = 0;  // the tile to be written next
  bool aborted = false;

  // Under the lock: writes the tiles whose turn has come and frees their coders.
  auto writeReadyTiles = [&] {
    // Writes consecutive coded tiles starting at turn and stops at the first one not yet coded, so
    // tiles reach the stream in index order.
    while (turn < tiles && coderOfTile[turn] != kNone) {
      const size_t coder = coderOfTile[turn];
      const size_t size = sizeOfTile[turn];
      // An odd position is padded with one zero byte so that the tile starts on an even offset.
      if (position % 2 != 0) {
        stream.SetWritePosition(position);
        stream.Put_uint8(0);
        ++position;
      }
      stream.SetWritePosition(position);
      stream.Put(coders[coder]->data(), static_cast<uint32>(size));
      position += size;
      counts[turn] = static_cast<uint32>(size);
      coderOfTile[turn] = kNone;
      // The coder goes back to the pool only after its bytes have been written, because the stream
      // reads straight from it.
      freeCoders.push_back(coder);
      ++turn;
    }
  };

  twindle::runParallelTasks(workers, workers, [&](size_t, unsigned) {
    try {
      for (;;) {
        size_t index = 0;
        size_t coder = 0;
        twindle::RawTileEncoder* encoder = nullptr;
        {
          std::unique_lock<std::mutex> guard(lock);
          // Wakes when a coder is free or the pool may grow, when all tiles have been handed out,
          // or when another worker has failed.
          coderFreed.wait(
              guard, [&] { return aborted || nextTile >= tiles || !freeCoders.empty() || coders.size() < poolLimit; });
          if (aborted || nextTile >= tiles) return;
          if (freeCoders.empty()) {
            // The pool grows only when no coder is free, and never beyond poolLimit.
            coders.push_back(std::make_unique<twindle::RawTileEncoder>(tile, tile));
            freeCoders.push_back(coders.size() - 1);
          }
          coder = freeCoders.back();
          freeCoders.pop_back();
          encoder = coders[coder].get();
          // Tiles are handed out in increasing index order.
          index = nextTile++;
        }
        // Row-major tile order: with 12 tiles across, index 25 is tile row 2, column 1, so top is
        // 2 tiles down and left is 1 tile in.
        const uint32 top = static_cast<uint32>(index / grid.across) * tile;
        const uint32 left = static_cast<uint32>(index % grid.across) * tile;
        // Coding runs outside the lock, so workers code their tiles at the same time.
        const size_t size = encoder->encode(source, top, left);
        // Tile byte counts are stored as 32-bit LONG values.
        if (size > 0xFFFFFFFFu) ThrowOverflow("Raw tile too large");
        std::lock_guard<std::mutex> guard(lock);
        coderOfTile[index] = coder;
        sizeOfTile[index] = size;
        // Whichever worker finishes the tile whose turn has come writes it, together with any
        // later tiles that are already waiting.
        writeReadyTiles();
        // Freed coders, or the last tile being handed out, can end other workers' waits.
        coderFreed.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard<std::mutex> guard(lock);
        // Makes the other workers return at their next wait; the exception is then rethrown out of
        // this task.
        aborted = true;
      }
      coderFreed.notify_all();
      throw;
    }
  });
  return counts;
}

// Rejects images the writer cannot encode: it needs one 16-bit plane of at least 2 by 2 samples,
// three colour channels with three keys, a four-entry CFA pattern, an active area and default crop
// inside the bounds, ColorMatrix1 in the first profile, and a camera neutral that covers every
// colour channel.
void checkLayout(const dng_negative& negative, const dng_image& image) {
  if (image.Planes() != 1 || image.PixelType() != ttShort)
    ThrowBadFormat("The raw image must have one plane of 16-bit samples");
  if (image.Width() < 2 || image.Height() < 2) ThrowBadFormat("The raw image is too small");
  if (negative.ColorChannels() != 3 || negative.ColorKeys().size() != 3)
    ThrowBadFormat("The raw image must have three colour planes");
  if (negative.CFAPattern().size() != 4) ThrowBadFormat("The raw image has no CFA pattern");
  const dng_rect bounds(image.Height(), image.Width());
  const dng_rect& active = negative.ActiveArea();
  if (active.NotEmpty() && !bounds.Contains(active)) ThrowBadFormat("The active area leaves the image");
  if (negative.HasDefaultCrop()) {
    // The crop is measured within the active area when one is set, otherwise within the whole
    // image. For example, an area 4000 wide with origin 8 and size 3990 reaches 3998, which is
    // accepted.
    const dng_rect& area = active.NotEmpty() ? active : bounds;
    const dng_urational* origin = negative.DefaultCropOrigin();
    const dng_urational* size = negative.DefaultCropSize();
    for (int i = 0; i < 2; ++i) {
      // Index 0 checks the horizontal values against the width, and index 1 checks the vertical
      // values against the height.
      const real64 limit = i == 0 ? area.W() : area.H();
      if (origin[i].NotValid() || size[i].NotValid() || size[i].As_real64() <= 0.0 ||
          origin[i].As_real64() + size[i].As_real64() > limit)
        ThrowBadFormat("The default crop leaves the active area");
    }
  }
  // Without a colour matrix no reader can render a colour raw image.
  if (negative.ProfileCount() == 0 || negative.ProfileByIndex(0).ColorMatrix1().IsEmpty())
    ThrowBadFormat("A colour DNG needs ColorMatrix1");
  const dng_vector& neutral = negative.CameraNeutral();
  if (neutral.NotEmpty() && neutral.Count() < negative.ColorChannels())
    ThrowBadFormat("The camera neutral has fewer values than colour planes");
}

void addRawLayoutTags(const dng_negative& negative, const RawSamples& raw, TiffIfd& ifd) {
  setSize(ifd, raw.width(), raw.height());
  ifd.setShort(tag::BitsPerSample, 16);
  ifd.setShort(tag::PhotometricInterpretation, kPhotometricCfa);
  ifd.setShort(tag::SamplesPerPixel, 1);
  ifd.setShort(tag::PlanarConfiguration, 1);
  ifd.setShorts(tag::CfaRepeatPatternDim, {2, 2});
  // Each CFA pattern entry selects one of the colour keys; checkLayout guarantees four entries and
  // three keys.
  ifd.setBytes(tag::CfaPattern,
               {negative.ColorKeys()[negative.CFAPattern()[0]], negative.ColorKeys()[negative.CFAPattern()[1]],
                negative.ColorKeys()[negative.CFAPattern()[2]], negative.ColorKeys()[negative.CFAPattern()[3]]});
  ifd.setBytes(tag::CfaPlaneColor, negative.ColorKeys());
  ifd.setShort(tag::CfaLayout, 1);
  ifd.setShorts(tag::BlackLevelRepeatDim, {2, 2});
  bool whole = true;
  for (uint32 i = 0; i < 4; ++i) {
    const real64 b = negative.QuadBlack(i);
    // BlackLevel uses SHORT only when all four values are whole numbers in 0..65535; a value such
    // as 512.5 forces rationals.
    whole = whole && b >= 0 && b <= 65535 && b == std::floor(b);
  }
  if (whole) {
    std::vector<uint16> blacks;
    for (uint32 i = 0; i < 4; ++i) blacks.push_back(static_cast<uint16>(negative.QuadBlack(i)));
    ifd.setShorts(tag::BlackLevel, blacks);
  } else {
    std::vector<TiffRational> blacks;
    for (uint32 i = 0; i < 4; ++i) {
      dng_urational b;
      // Fractional black levels are set as rationals, with 1000 passed as the denominator.
      b.Set_real64(negative.QuadBlack(i), 1000);
      blacks.push_back(rational(b));
    }
    ifd.setRationals(tag::BlackLevel, blacks);
  }
  // Only the white level of channel 0 is written.
  setShortOrLong(ifd, tag::WhiteLevel, negative.WhiteLevel(0));
  ifd.setRationals(tag::DefaultScale, {rational(negative.DefaultScale()[0]), rational(negative.DefaultScale()[1])});
  if (negative.HasDefaultCrop()) {
    ifd.setRationals(tag::DefaultCropOrigin,
                     {rational(negative.DefaultCropOrigin()[0]), rational(negative.DefaultCropOrigin()[1])});
    ifd.setRationals(tag::DefaultCropSize,
                     {rational(negative.DefaultCropSize()[0]), rational(negative.DefaultCropSize()[1])});
  }
  ifd.setLong(tag::BayerGreenSplit, negative.GreenSplit());
  // Written unless both the numerator and the denominator are 0.
  if (negative.AntiAliasStrength().d != 0 || negative.AntiAliasStrength().n != 0)
    ifd.setRational(tag::AntiAliasStrength, rational(negative.AntiAliasStrength()));
  const dng_rect& active = negative.ActiveArea();
  if (active.NotEmpty())
    ifd.setLongs(tag::ActiveArea, {static_cast<uint32>(active.t), static_cast<uint32>(active.l),
                                   static_cast<uint32>(active.b), static_cast<uint32>(active.r)});
}

// An 8-bit image preview as an uncompressed IFD (1 or 3 samples per pixel).
void addImagePreviewTags(const dng_image_preview& preview, uint32 newSubfileType, TiffIfd& ifd, BlobList& blobs) {
  // An image with three or more planes is written as RGB from its first three planes; any other
  // image is written as one grey plane.
  const dng_image& image = *preview.fImage;
  const uint32 planes = image.Planes() >= 3 ? 3 : 1;
  std::vector<uint8> pixels(static_cast<size_t>(image.Width()) * image.Height() * planes);
  // Packed, interleaved 8-bit samples, with a row step of width times planes bytes.
  dng_pixel_buffer buffer(image.Bounds(), 0, planes, ttByte, static_cast<int32>(image.Width() * planes), pixels.data());
  image.Get(buffer);
  ifd.setLong(tag::NewSubfileType, newSubfileType);
  setSize(ifd, image.Width(), image.Height());
  ifd.setShorts(tag::BitsPerSample, std::vector<uint16>(planes, 8));
  ifd.setShort(tag::Compression, kCompressionNone);
  ifd.setShort(tag::PhotometricInterpretation, planes == 3 ? kPhotometricRgb : kPhotometricBlackIsZero);
  ifd.setShort(tag::SamplesPerPixel, static_cast<uint16>(planes));
  ifd.setShort(tag::PlanarConfiguration, 1);
  // The whole preview goes in one strip.
  setShortOrLong(ifd, tag::RowsPerStrip, image.Height());
  ifd.setLong(tag::StripByteCounts, static_cast<uint32>(pixels.size()));
  ifd.setBlobOffset(tag::StripOffsets, blobs.addOwned(std::move(pixels)));
}

void addPreviewInfo(const dng_preview_info& info, TiffIfd& ifd) {
  if (!info.fApplicationName.empty()) ifd.setAscii(tag::PreviewApplicationName, info.fApplicationName);
  if (!info.fApplicationVersion.empty()) ifd.setAscii(tag::PreviewApplicationVersion, info.fApplicationVersion);
  if (!info.fDateTime.empty()) ifd.setAscii(tag::PreviewDateTime, info.fDateTime);
  ifd.setLong(tag::PreviewColorSpace, info.fColorSpace);
}

TiffIfd makeJpegPreviewIfd(const dng_jpeg_preview& preview, BlobList& blobs) {
  if (!preview.fCompressedData || preview.fCompressedData->LogicalSize() == 0)
    ThrowBadFormat("A JPEG preview has no data");
  if (preview.fPreviewSize.h <= 0 || preview.fPreviewSize.v <= 0) ThrowBadFormat("A JPEG preview has no size");
  // A photometric value of 6 selects YCbCr with three samples; any other value is written as one
  // grey sample.
  const bool ycc = preview.fPhotometricInterpretation == 6;
  TiffIfd ifd;
  // A NewSubfileType of 1 marks a reduced-resolution image in TIFF.
  ifd.setLong(tag::NewSubfileType, 1);
  setSize(ifd, static_cast<uint32>(preview.fPreviewSize.h), static_cast<uint32>(preview.fPreviewSize.v));
  ifd.setShorts(tag::BitsPerSample, std::vector<uint16>(ycc ? 3 : 1, 8));
  ifd.setShort(tag::Compression, kCompressionJpeg);
  ifd.setShort(tag::PhotometricInterpretation, ycc ? 6 : kPhotometricBlackIsZero);
  ifd.setShort(tag::SamplesPerPixel, ycc ? 3 : 1);
  ifd.setShort(tag::PlanarConfiguration, 1);
  setShortOrLong(ifd, tag::RowsPerStrip, static_cast<uint32>(preview.fPreviewSize.v));
  const dng_memory_block& data = *preview.fCompressedData;
  ifd.setLong(tag::StripByteCounts, data.LogicalSize());
  // The compressed bytes are borrowed, not copied, so the preview must outlive the write.
  ifd.setBlobOffset(tag::StripOffsets, blobs.addBorrowed(data.Buffer_uint8(), data.LogicalSize()));
  if (ycc) {
    ifd.setShorts(tag::YCbCrSubSampling,
                  {static_cast<uint16>(preview.fYCbCrSubSampling.h), static_cast<uint16>(preview.fYCbCrSubSampling.v)});
    ifd.setShort(tag::YCbCrPositioning, 2);
    // Black and white reference pairs for Y, Cb and Cr.
    ifd.setRationals(tag::ReferenceBlackWhite, {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}});
  }
  addPreviewInfo(preview.fInfo, ifd);
  return ifd;
}

// File-level colour and description tags of IFD0; returns the oldest DNG
// version that reads them.
uint32 addFileTags(const dng_negative& negative, const dng_exif& exif, TiffIfd& ifd) {
  // needed starts at 1.1 and is raised by the features written: forward matrices, a profile name
  // and hue/saturation maps need 1.2, and a look table needs 1.3.
  uint32 needed = dngVersion_1_1_0_0;
  ifd.setBytes(tag::DngVersion, {1, 4, 0, 0});
  ifd.setAscii(tag::UniqueCameraModel, negative.ModelName().empty() ? std::string("Unknown") : negative.ModelName());
  // AnalogBalance is written only when it has exactly one value per colour channel.
  if (negative.AnalogBalance().Count() == negative.ColorChannels()) {
    std::vector<TiffRational> values;
    for (uint32 i = 0; i < negative.ColorChannels(); ++i) {
      dng_urational v;
      // Each value becomes a rational with 1000000 passed as the denominator.
      v.Set_real64(negative.AnalogBalance()[i], 1000000);
      values.push_back(rational(v));
    }
    ifd.setRationals(tag::AnalogBalance, values);
  }
  // checkLayout ensures that a non-empty neutral has at least one value per channel, so this loop
  // stays in range.
  if (negative.CameraNeutral().NotEmpty()) {
    std::vector<TiffRational> values;
    for (uint32 i = 0; i < negative.ColorChannels(); ++i) {
      dng_urational v;
      v.Set_real64(negative.CameraNeutral()[i], 1000000);
      values.push_back(rational(v));
    }
    ifd.setRationals(tag::AsShotNeutral, values);
  }
  const dng_srational& ble = negative.BaselineExposure();
  if (ble.IsValid()) ifd.setSRational(tag::BaselineExposure, {ble.n, ble.d});
  if (negative.BaselineNoise().IsValid()) ifd.setRational(tag::BaselineNoise, rational(negative.BaselineNoise()));
  if (negative.BaselineSharpness().IsValid())
    ifd.setRational(tag::BaselineSharpness, rational(negative.BaselineSharpness()));
  if (negative.NoiseReductionApplied().IsValid())
    ifd.setRational(tag::NoiseReductionApplied, rational(negative.NoiseReductionApplied()));
  if (!exif.fCameraSerialNumber.empty()) ifd.setAscii(tag::CameraSerialNumber, exif.fCameraSerialNumber);
  bool lensInfo = true;
  // LensInfo is written only when every one of its values is valid.
  for (const dng_urational& v : exif.fLensInfo) lensInfo = lensInfo && v.IsValid();
  if (lensInfo) {
    ifd.setRationals(tag::LensInfo, {rational(exif.fLensInfo[0]), rational(exif.fLensInfo[1]),
                                     rational(exif.fLensInfo[2]), rational(exif.fLensInfo[3])});
  }
  if (!negative.OriginalRawFileName().empty()) ifd.setAscii(tag::OriginalRawFileName, negative.OriginalRawFileName());
  const uint32 channels = negative.ColorChannels();
  for (int i = 0; i < 2; ++i) {
    const dng_matrix& m = i == 0 ? negative.CameraCalibration1() : negative.CameraCalibration2();
    if (m.IsEmpty()) continue;
    // A calibration matrix must be channels by channels in size.
    if (m.Rows() != channels || m.Cols() != channels) ThrowBadFormat("Camera calibration must be square");
    ifd.setSRationals(i == 0 ? tag::CameraCalibration1 : tag::CameraCalibration2, matrixValues(m, 1000000));
  }
  if (!negative.CameraCalibrationSignature().empty())
    ifd.setAscii(tag::CameraCalibrationSignature, negative.CameraCalibrationSignature());
  if (const dng_memory_block* priv = negative.PrivateData()) {
    ifd.setBytes(tag::DngPrivateData,
                 std::vector<uint8>(priv->Buffer_uint8(), priv->Buffer_uint8() + priv->LogicalSize()));
  }

  if (negative.ProfileCount() > 0) {
    const dng_camera_profile& p = negative.ProfileByIndex(0);
    const dng_matrix* colour[2] = {&p.ColorMatrix1(), &p.ColorMatrix2()};
    const dng_matrix* forward[2] = {&p.ForwardMatrix1(), &p.ForwardMatrix2()};
    const uint16 colourTags[2] = {tag::ColorMatrix1, tag::ColorMatrix2};
    const uint16 forwardTags[2] = {tag::ForwardMatrix1, tag::ForwardMatrix2};
    const uint16 illuminantTags[2] = {tag::CalibrationIlluminant1, tag::CalibrationIlluminant2};
    const uint32 illuminants[2] = {p.CalibrationIlluminant1(), p.CalibrationIlluminant2()};
    for (int i = 0; i < 2; ++i) {
      if (colour[i]->IsEmpty()) continue;
      // A colour matrix must have one row per colour channel and 3 columns; with the three
      // channels that checkLayout requires, it is 3 x 3.
      if (colour[i]->Rows() != channels || colour[i]->Cols() != 3) ThrowBadFormat("Colour matrix must be 3 x 3");
      ifd.setSRationals(colourTags[i], matrixValues(*colour[i], 10000));
      // An illuminant that does not fit in 16 bits is left out, while its matrix is still written.
      if (illuminants[i] <= 0xFFFF) ifd.setShort(illuminantTags[i], static_cast<uint16>(illuminants[i]));
      if (forward[i]->NotEmpty()) {
        if (forward[i]->Rows() != 3 || forward[i]->Cols() != channels) ThrowBadFormat("Forward matrix must be 3 x 3");
        ifd.setSRationals(forwardTags[i], matrixValues(*forward[i], 10000));
        needed = std::max(needed, dngVersion_1_2_0_0);
      }
    }
    if (!p.Name().empty()) {
      ifd.setAscii(tag::ProfileName, p.Name());
      needed = std::max(needed, dngVersion_1_2_0_0);
    }
    if (!p.Copyright().empty()) ifd.setAscii(tag::ProfileCopyright, p.Copyright());
    if (p.HasEmbedPolicy()) ifd.setLong(tag::ProfileEmbedPolicy, p.EmbedPolicy());
    if (!p.ProfileCalibrationSignature().empty())
      ifd.setAscii(tag::ProfileCalibrationSignature, p.ProfileCalibrationSignature());
    const dng_hue_sat_map& hs1 = p.HueSatDeltas1();
    const dng_hue_sat_map& hs2 = p.HueSatDeltas2();
    if (hs1.IsValid()) {
      ifd.setLongs(tag::ProfileHueSatMapDims, {hs1.HueDivisions(), hs1.SatDivisions(), hs1.ValDivisions()});
      ifd.setFloats(tag::ProfileHueSatMapData1, mapValues(hs1));
      // A second map must match the first's divisions and needs a second matrix.
      if (hs2.IsValid() && hs2.HueDivisions() == hs1.HueDivisions() && hs2.SatDivisions() == hs1.SatDivisions() &&
          hs2.ValDivisions() == hs1.ValDivisions() && colour[1]->NotEmpty())
        ifd.setFloats(tag::ProfileHueSatMapData2, mapValues(hs2));
      needed = std::max(needed, dngVersion_1_2_0_0);
    }
    const dng_hue_sat_map& look = p.LookTable();
    if (look.IsValid()) {
      ifd.setLongs(tag::ProfileLookTableDims, {look.HueDivisions(), look.SatDivisions(), look.ValDivisions()});
      ifd.setFloats(tag::ProfileLookTableData, mapValues(look));
      needed = std::max(needed, dngVersion_1_3_0_0);
    }
  }
  return needed;
}

}  // namespace

namespace {

// IFD0 with everything below it. IFD0 shows the first image preview; without
// one it is the raw image itself.
TiffIfd assembleIfd0(const dng_negative& negative, const dng_metadata& metadata, const dng_exif& exif,
                     uint32 maxBackwardVersion, const TiffIfd& rawIfd, const TiffIfd* thumbnailIfd,
                     const std::vector<TiffIfd>& previewIfds) {
  TiffIfd ifd0;
  std::vector<TiffIfd> subIfds;
  // With a thumbnail, IFD0 holds the thumbnail and the raw IFD becomes the first SubIFD, followed
  // by the previews. Without one, IFD0 is the raw IFD and the previews are the only SubIFDs.
  if (thumbnailIfd) {
    ifd0 = *thumbnailIfd;
    subIfds.push_back(rawIfd);
  } else {
    ifd0 = rawIfd;
  }
  subIfds.insert(subIfds.end(), previewIfds.begin(), previewIfds.end());

  const uint32 needed = addFileTags(negative, exif, ifd0);
  // The caller's maximum caps the version the features need, and 1.1 is the floor. For example,
  // needed 1.3 with a maximum of 1.2 gives 1.2, and needed 1.2 with a maximum of 0 gives 1.1.
  const uint32 backward = std::min(needed, std::max(maxBackwardVersion, dngVersion_1_1_0_0));
  // Packed as four bytes, most significant first.
  ifd0.setBytes(tag::DngBackwardVersion, {static_cast<uint8>(backward >> 24), static_cast<uint8>(backward >> 16),
                                          static_cast<uint8>(backward >> 8), static_cast<uint8>(backward)});
  ifd0.setShort(tag::Orientation, static_cast<uint16>(metadata.BaseOrientation().GetTIFF()));
  twindle::addExifMainTags(exif, ifd0);
  ifd0.setSubIfd(tag::ExifIfdPointer, twindle::makeExifIfd(exif));
  TiffIfd gps = twindle::makeGpsIfd(exif);
  // The GPS directory is linked only when it has at least one entry.
  if (gps.entryCount() > 0) ifd0.setSubIfd(tag::GpsIfdPointer, std::move(gps));
  if (!subIfds.empty()) ifd0.setSubIfds(tag::SubIFDs, std::move(subIfds));
  return ifd0;
}

twindle::TiffLayout layoutOf(const TiffIfd& ifd0, const std::vector<uint64>& sizes) {
  try {
    // The TIFF writer signals a file beyond its size limits with length_error, which is turned
    // into the DNG too-big error.
    return twindle::TiffWriter().layout({ifd0}, sizes);
  } catch (const std::length_error&) {
    ThrowException(dng_error_image_too_big_tiff, "The DNG would exceed 4 GB");
  }
}

}  // namespace

void dng_image_writer::WriteDNG(dng_host& host, dng_stream& stream, const dng_negative& negative,
                                const dng_metadata& metadata, const dng_preview_list* previews,
                                uint32 maxBackwardVersion, bool uncompressed) {
  dng_initialize();
  const dng_image* image = negative.Stage1Image();
  if (!image) ThrowBadFormat("The negative has no raw image");
  checkLayout(negative, *image);
  // When the metadata has no exif, the file is written with default exif fields.
  const dng_exif empty;
  const dng_exif& exif = metadata.GetExif() ? *metadata.GetExif() : empty;

  // Previews first: their data goes before the raw data, whose compressed size
  // is known only once it is written.
  BlobList blobs;
  TiffIfd thumbnailIfd;
  bool hasThumbnail = false;
  std::vector<TiffIfd> previewIfds;
  if (previews) {
    for (uint32 i = 0; i < previews->Count(); ++i) {
      const dng_preview& p = previews->Preview(i);
      if (const auto* jpeg = dynamic_cast<const dng_jpeg_preview*>(&p)) {
        previewIfds.push_back(makeJpegPreviewIfd(*jpeg, blobs));
      } else if (const auto* rgb = dynamic_cast<const dng_image_preview*>(&p)) {
        if (!rgb->fImage || rgb->fImage->PixelType() != ttByte) ThrowBadFormat("An image preview must be 8-bit");
        // The first image preview becomes IFD0's thumbnail, and later image previews go to the
        // preview list; JPEG previews always go to the list.
        TiffIfd& ifd = hasThumbnail ? previewIfds.emplace_back() : thumbnailIfd;
        hasThumbnail = true;
        addImagePreviewTags(*rgb, 1, ifd, blobs);
        addPreviewInfo(rgb->fInfo, ifd);
      }
    }
  }

  // RawSamples may point straight into the image's buffer, so the image must stay unchanged until
  // the raw data has been written.
  const RawSamples raw(*image);
  TiffIfd rawIfd;
  rawIfd.setLong(tag::NewSubfileType, 0);
  addRawLayoutTags(negative, raw, rawIfd);
  TileGrid grid;
  std::vector<size_t> tileBlobs;
  if (uncompressed) {
    addUncompressedRaw(raw, rawIfd, blobs);
  } else {
    grid = addCompressedRaw(raw, rawIfd, blobs, tileBlobs);
  }

  const TiffIfd* thumbnail = hasThumbnail ? &thumbnailIfd : nullptr;
  // The raw tile entries are still 0 here; after streaming they are replaced with the real counts.
  std::vector<uint64> sizes = blobs.sizes();
  // This first layout uses zero tile sizes; for uncompressed data it is already final.
  const twindle::TiffLayout first =
      layoutOf(assembleIfd0(negative, metadata, exif, maxBackwardVersion, rawIfd, thumbnail, previewIfds), sizes);

  // Directories (final for uncompressed data), then the data.
  stream.SetWritePosition(0);
  stream.Put(first.bytes.data(), static_cast<uint32>(first.bytes.size()));
  uint64 position = first.bytes.size();
  for (size_t i = 0; i < blobs.blobs().size(); ++i) {
    const Blob& blob = blobs.blobs()[i];
    if (!blob.data) continue;  // a raw tile, written below
    stream.SetWritePosition(position);
    // Fills any gap that the layout leaves before this blob with zero bytes.
    stream.PutZeros(first.blobOffsets[i] - position);
    for (uint64 done = 0; done < blob.size;) {
      // Writes in chunks of at most 1 GiB, since Put takes a 32-bit count.
      const uint32 n = static_cast<uint32>(std::min<uint64>(blob.size - done, 1u << 30));
      stream.Put(blob.data + done, n);
      done += n;
    }
    // Ends at the last blob that has data, which is where the tile streaming starts.
    position = first.blobOffsets[i] + blob.size;
  }

  if (!uncompressed) {
    const std::vector<uint32> counts = streamCompressedRaw(raw, grid, host.EffectiveThreadCount(), stream, position);
    // Patches each tile's placeholder size with its coded byte count before the layout is
    // recomputed.
    for (size_t i = 0; i < counts.size(); ++i) sizes[tileBlobs[i]] = counts[i];
    rawIfd.setLongs(tag::TileByteCounts, counts);
    // Same entries and value sizes, so the directories keep their size; only
    // the tile offsets and byte counts change.
    const twindle::TiffLayout final =
        layoutOf(assembleIfd0(negative, metadata, exif, maxBackwardVersion, rawIfd, thumbnail, previewIfds), sizes);
    if (final.bytes.size() != first.bytes.size()) ThrowProgramError("DNG directories changed size");
    // Checks the new layout against the bytes already written: the last tile's offset plus its
    // count must equal the final stream position.
    if (!tileBlobs.empty() && final.blobOffsets[tileBlobs.back()] + counts.back() != position)
      ThrowProgramError("Raw tiles are not where the directories say");
    // Overwrites the directories in place with the final tile offsets and byte counts.
    stream.SetWritePosition(0);
    stream.Put(final.bytes.data(), static_cast<uint32>(final.bytes.size()));
  }
  stream.Flush();
  stream.Commit();
}

#pragma once
// A small little-endian TIFF writer: IFDs whose entries are kept sorted by tag,
// out-of-line values on even offsets, sub-IFDs reached through pointer tags, IFDs
// embedded as the value of an entry (Canon maker notes), and large data blobs
// (image strips and tiles) placed after every directory with their offsets
// patched in. The directories can be laid out without the blobs, so that large
// image data goes straight from its buffers to a file.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace twindle {

enum class TiffType : uint16_t {
  Byte = 1,
  Ascii = 2,
  Short = 3,
  Long = 4,
  Rational = 5,
  Undefined = 7,
  SLong = 9,
  SRational = 10,
  Float = 11,
};

struct TiffRational {
  uint32_t numerator = 0;
  uint32_t denominator = 1;
};

struct TiffSRational {
  int32_t numerator = 0;
  int32_t denominator = 1;
};

// Bytes of a blob the writer copies into the block; the caller keeps them alive.
struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class TiffIfd {
 public:
  // Setting a tag again replaces the earlier entry.
  void setAscii(uint16_t tag, const std::string& text);
  void setBytes(uint16_t tag, std::vector<uint8_t> values);
  void setUndefined(uint16_t tag, std::vector<uint8_t> bytes);
  void setShort(uint16_t tag, uint16_t value) { setShorts(tag, {value}); }
  void setShorts(uint16_t tag, const std::vector<uint16_t>& values);
  void setLong(uint16_t tag, uint32_t value) { setLongs(tag, {value}); }
  void setLongs(uint16_t tag, const std::vector<uint32_t>& values);
  void setRational(uint16_t tag, TiffRational value) { setRationals(tag, {value}); }
  void setRationals(uint16_t tag, const std::vector<TiffRational>& values);
  void setSRational(uint16_t tag, TiffSRational value) { setSRationals(tag, {value}); }
  void setSRationals(uint16_t tag, const std::vector<TiffSRational>& values);
  void setFloats(uint16_t tag, const std::vector<float>& values);
  // A LONG pointer to `child`, which the writer places after this directory.
  void setSubIfd(uint16_t tag, TiffIfd child);
  // LONG pointers to `children`, placed after this directory in order.
  void setSubIfds(uint16_t tag, std::vector<TiffIfd> children);
  // `child` stored as this entry's UNDEFINED value, its own out-of-line data
  // inside that value, its offsets counted from the block's start.
  void setEmbeddedIfd(uint16_t tag, TiffIfd child);
  // A LONG offset to blob number `blobIndex` of the write call.
  void setBlobOffset(uint16_t tag, size_t blobIndex) { setBlobOffsets(tag, {blobIndex}); }
  // LONG offsets to the blobs numbered `blobIndices`, in that order.
  void setBlobOffsets(uint16_t tag, std::vector<size_t> blobIndices);

  bool has(uint16_t tag) const { return entries_.count(tag) != 0; }
  size_t entryCount() const { return entries_.size(); }

 private:
  friend class TiffIfdSerializer;
  enum class Kind { Value, SubIfd, EmbeddedIfd, BlobOffset };
  struct Entry {
    Kind kind = Kind::Value;
    TiffType type = TiffType::Undefined;
    uint32_t count = 0;
    std::vector<uint8_t> data;  // little-endian value bytes
    std::vector<std::shared_ptr<const TiffIfd>> children;
    std::vector<size_t> blobIndices;
  };
  void setValue(uint16_t tag, TiffType type, uint32_t count, std::vector<uint8_t> data);
  std::map<uint16_t, Entry> entries_;
};

struct TiffLayout {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> ifdOffsets;   // one per IFD of the chain
  std::vector<uint32_t> blobOffsets;  // one per blob
};

class TiffWriter {
 public:
  // `headerSize` bytes are reserved at the start (at least 8); IFD0 follows them.
  // The first 8 are "II", 42 and IFD0's offset; the rest are zero for the caller.
  explicit TiffWriter(size_t headerSize = 8);

  // Writes the IFD chain (each IFD's next pointer leads to the following one),
  // then the blobs in order, each on an even offset. Throws std::length_error
  // when the block would not fit 32-bit offsets.
  TiffLayout write(const std::vector<TiffIfd>& chain, const std::vector<ByteSpan>& blobs) const;

  // The same layout for blobs of the given sizes, without their bytes: `bytes`
  // ends with the last directory's data; blob i belongs at blobOffsets[i], each
  // after zero padding to an even offset, as write() would place it.
  TiffLayout layout(const std::vector<TiffIfd>& chain, const std::vector<uint64_t>& blobSizes) const;

 private:
  size_t headerSize_;
};

}  // namespace twindle

/*
 * Builds a little-endian TIFF byte block from a chain of directories and a list of data blobs.
 * Each TiffIfd keeps its entries by tag, either already encoded as little-endian bytes, or as a
 * child directory or blob index that is resolved at layout time. TiffWriter::write lays out the
 * header, then each directory of the chain with its out-of-line values and child directories, then
 * the blobs. Last, it patches every blob reference with the offset its blob received.
 */
#include "tiff_writer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "byte_order.h"

namespace forge {

// Assigning through entries_[tag] replaces any earlier entry with the same tag, so the last setter
// called for a tag wins.
void TiffIfd::setValue(uint16_t tag, TiffType type, uint32_t count, std::vector<uint8_t> data) {
  Entry entry;
  entry.type = type;
  entry.count = count;
  entry.data = std::move(data);
  entries_[tag] = std::move(entry);
}

// The terminating NUL counts in both data and count: "EOS" gives 4 bytes with count 4, which still
// fits inline.
void TiffIfd::setAscii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  const auto count = static_cast<uint32_t>(bytes.size());
  setValue(tag, TiffType::Ascii, count, std::move(bytes));
}

void TiffIfd::setBytes(uint16_t tag, std::vector<uint8_t> values) {
  const auto count = static_cast<uint32_t>(values.size());
  setValue(tag, TiffType::Byte, count, std::move(values));
}

void TiffIfd::setUndefined(uint16_t tag, std::vector<uint8_t> bytes) {
  const auto count = static_cast<uint32_t>(bytes.size());
  setValue(tag, TiffType::Undefined, count, std::move(bytes));
}

// Count is the number of values, not bytes: three shorts give count 3 and 6 bytes, which go out of
// line.
void TiffIfd::setShorts(uint16_t tag, const std::vector<uint16_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint16_t v : values) appendLe16(bytes, v);
  setValue(tag, TiffType::Short, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffIfd::setLongs(uint16_t tag, const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes;
  for (uint32_t v : values) appendLe32(bytes, v);
  setValue(tag, TiffType::Long, static_cast<uint32_t>(values.size()), std::move(bytes));
}

// Each rational takes 8 bytes, so even a single one is stored out of line.
void TiffIfd::setRationals(uint16_t tag, const std::vector<TiffRational>& values) {
  std::vector<uint8_t> bytes;
  for (const TiffRational& v : values) {
    appendLe32(bytes, v.numerator);
    appendLe32(bytes, v.denominator);
  }
  setValue(tag, TiffType::Rational, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffIfd::setSRational(uint16_t tag, TiffSRational value) {
  std::vector<uint8_t> bytes;
  // The signed parts are stored as their two's-complement bit patterns; -1 becomes 0xFFFFFFFF.
  appendLe32(bytes, static_cast<uint32_t>(value.numerator));
  appendLe32(bytes, static_cast<uint32_t>(value.denominator));
  setValue(tag, TiffType::SRational, 1, std::move(bytes));
}

// The child's offset is filled in by the serializer after the whole parent directory and its
// values are written.
void TiffIfd::setSubIfd(uint16_t tag, TiffIfd child) {
  Entry entry;
  entry.kind = Kind::SubIfd;
  entry.type = TiffType::Long;
  entry.count = 1;
  entry.child = std::make_shared<const TiffIfd>(std::move(child));
  entries_[tag] = std::move(entry);
}

// The count is set during serialization to the byte length of the child's whole block, including
// its values and the directories it points to.
void TiffIfd::setEmbeddedIfd(uint16_t tag, TiffIfd child) {
  Entry entry;
  entry.kind = Kind::EmbeddedIfd;
  entry.type = TiffType::Undefined;
  entry.child = std::make_shared<const TiffIfd>(std::move(child));
  entries_[tag] = std::move(entry);
}

// blobIndex indexes the blobs passed to TiffWriter::write, which fills in the offset once the
// blobs are placed.
void TiffIfd::setBlobOffset(uint16_t tag, size_t blobIndex) {
  Entry entry;
  entry.kind = Kind::BlobOffset;
  entry.type = TiffType::Long;
  entry.count = 1;
  entry.blobIndex = blobIndex;
  entries_[tag] = std::move(entry);
}

namespace {

struct BlobPatch {
  size_t at;
  size_t blobIndex;
};

void padToEven(std::vector<uint8_t>& out) {
  if (out.size() % 2 != 0) out.push_back(0);
}

}  // namespace

class TiffIfdSerializer {
 public:
  TiffIfdSerializer(std::vector<uint8_t>& out, std::vector<BlobPatch>& patches) : out_(out), patches_(patches) {}

  // Appends `ifd` on an even offset, then its out-of-line values, then the
  // directories it points to. Returns the offset of the IFD and the position of
  // its next-IFD field.
  std::pair<uint32_t, size_t> write(const TiffIfd& ifd) {
    padToEven(out_);
    const size_t start = out_.size();
    const size_t entryCount = ifd.entries_.size();
    // The table is reserved zero-filled: a 2-byte count, 12 bytes per entry and a 4-byte next-IFD
    // field, so 5 entries take 66 bytes. The zero next field ends the chain unless the caller
    // overwrites it.
    out_.resize(start + 2 + 12 * entryCount + 4, 0);
    putLe16(out_, start, static_cast<uint16_t>(entryCount));

    std::vector<std::pair<size_t, const TiffIfd*>> pointedChildren;
    size_t field = start + 2;
    // Positions are kept as indexes because appending values and children can reallocate out_.
    for (const auto& [tag, entry] : ifd.entries_) {
      putLe16(out_, field, tag);
      putLe16(out_, field + 2, static_cast<uint16_t>(entry.type));
      const size_t value = field + 8;
      switch (entry.kind) {
        case TiffIfd::Kind::Value:
          putLe32(out_, field + 4, entry.count);
          // Data of up to 4 bytes goes in the value field itself, and the zero fill pads it.
          // Longer data is appended after the table in entry order, and the field holds its
          // offset.
          if (entry.data.size() <= 4) {
            std::memcpy(&out_[value], entry.data.data(), entry.data.size());
          } else {
            padToEven(out_);
            putLe32(out_, value, offsetOf(out_.size()));
            out_.insert(out_.end(), entry.data.begin(), entry.data.end());
          }
          break;
        case TiffIfd::Kind::SubIfd:
          putLe32(out_, field + 4, 1);
          pointedChildren.emplace_back(value, entry.child.get());
          break;
        // The child is written at once, so its bytes are contiguous and the count is the span from
        // its start to the current end.
        case TiffIfd::Kind::EmbeddedIfd: {
          const uint32_t childStart = write(*entry.child).first;
          putLe32(out_, field + 4, offsetOf(out_.size()) - childStart);
          putLe32(out_, value, childStart);
          break;
        }
        case TiffIfd::Kind::BlobOffset:
          putLe32(out_, field + 4, 1);
          patches_.push_back({value, entry.blobIndex});
          break;
      }
      field += 12;
    }
    // Sub-directories follow all of the parent's own values; their next-IFD fields stay zero.
    for (const auto& [value, child] : pointedChildren) putLe32(out_, value, write(*child).first);
    return {offsetOf(start), start + 2 + 12 * entryCount};
  }

  static uint32_t offsetOf(size_t position) {
    // Throws std::length_error rather than truncating a position beyond the 32-bit range.
    if (position > std::numeric_limits<uint32_t>::max()) throw std::length_error("TIFF block exceeds 32-bit offsets");
    return static_cast<uint32_t>(position);
  }

 private:
  std::vector<uint8_t>& out_;
  std::vector<BlobPatch>& patches_;
};

// The first 8 bytes are the TIFF header: byte order, magic 42 and the IFD0 offset. A larger size
// leaves zero bytes before the first directory.
TiffWriter::TiffWriter(size_t headerSize) : headerSize_(headerSize < 8 ? 8 : headerSize) {}

TiffLayout TiffWriter::write(const std::vector<TiffIfd>& chain, const std::vector<ByteSpan>& blobs) const {
  TiffLayout layout;
  std::vector<uint8_t>& out = layout.bytes;
  size_t total = headerSize_;
  // Capacity estimate: the header, each blob plus one possible pad byte, and 64 KiB for
  // directories and values.
  for (const ByteSpan& blob : blobs) total += blob.size + 1;
  out.reserve(total + 64 * 1024);
  out.resize(headerSize_, 0);
  out[0] = 'I';
  out[1] = 'I';
  putLe16(out, 2, 42);

  std::vector<BlobPatch> patches;
  TiffIfdSerializer serializer(out, patches);
  // Each directory's offset goes into the previous one's next field, starting with the header's
  // field at byte 4.
  size_t previousNextField = 4;  // the header's IFD0 pointer
  for (const TiffIfd& ifd : chain) {
    const auto [offset, nextField] = serializer.write(ifd);
    putLe32(out, previousNextField, offset);
    layout.ifdOffsets.push_back(offset);
    previousNextField = nextField;
  }
  if (chain.empty()) putLe32(out, 4, 0);

  // Blobs come after every directory, each on an even offset, and their offsets are returned in
  // blob order.
  for (const ByteSpan& blob : blobs) {
    padToEven(out);
    layout.blobOffsets.push_back(TiffIfdSerializer::offsetOf(out.size()));
    out.insert(out.end(), blob.data, blob.data + blob.size);
  }
  // Checks that the end of the whole block still fits a 32-bit offset; the returned value is not
  // needed.
  TiffIfdSerializer::offsetOf(out.size());
  for (const BlobPatch& patch : patches) {
    if (patch.blobIndex >= layout.blobOffsets.size())
      throw std::out_of_range("TIFF entry refers to a missing data blob");
    putLe32(out, patch.at, layout.blobOffsets[patch.blobIndex]);
  }
  return layout;
}

}  // namespace forge

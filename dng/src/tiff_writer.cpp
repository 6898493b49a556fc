/*
 * Builds TIFF directories as tagged little-endian entries and serializes them into one
 * little-endian TIFF block. The TiffIfd setters turn values into bytes under a tag.
 * TiffIfdSerializer writes each directory and its out-of-line data, then its sub-IFDs, and records
 * where blob offsets go. TiffWriter::layout writes the header and the IFD chain, linking each
 * next-IFD field to the following IFD. It then places the blobs after the directories on even
 * offsets and patches the recorded slots; it needs only the blob sizes. write runs layout and
 * appends the blob bytes at those same offsets.
 */
#include "dng/tiff_writer.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "twindle/byte_order.h"

namespace twindle {

namespace {

void appendLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  storeLe16(&out[out.size() - 2], v);
}

void appendLe32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  storeLe32(&out[out.size() - 4], v);
}

}  // namespace

// Setting a tag again replaces its earlier entry.
void TiffIfd::setValue(uint16_t tag, TiffType type, uint32_t count, std::vector<uint8_t> data) {
  Entry entry;
  entry.type = type;
  entry.count = count;
  entry.data = std::move(data);
  entries_[tag] = std::move(entry);
}

// The count includes the terminating NUL: "abc" gives 4 bytes, count 4.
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

// The count is in values, not bytes: 3 shorts give count 3 and 6 bytes.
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

void TiffIfd::setRationals(uint16_t tag, const std::vector<TiffRational>& values) {
  std::vector<uint8_t> bytes;
  for (const TiffRational& v : values) {
    appendLe32(bytes, v.numerator);
    appendLe32(bytes, v.denominator);
  }
  setValue(tag, TiffType::Rational, static_cast<uint32_t>(values.size()), std::move(bytes));
}

// Negative parts are stored as their two's-complement bit patterns.
void TiffIfd::setSRationals(uint16_t tag, const std::vector<TiffSRational>& values) {
  std::vector<uint8_t> bytes;
  for (const TiffSRational& v : values) {
    appendLe32(bytes, static_cast<uint32_t>(v.numerator));
    appendLe32(bytes, static_cast<uint32_t>(v.denominator));
  }
  setValue(tag, TiffType::SRational, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffIfd::setFloats(uint16_t tag, const std::vector<float>& values) {
  std::vector<uint8_t> bytes;
  bytes.reserve(values.size() * 4);
  for (float v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    appendLe32(bytes, bits);
  }
  setValue(tag, TiffType::Float, static_cast<uint32_t>(values.size()), std::move(bytes));
}

void TiffIfd::setSubIfd(uint16_t tag, TiffIfd child) {
  std::vector<TiffIfd> children;
  children.push_back(std::move(child));
  setSubIfds(tag, std::move(children));
}

// Child offsets are unknown until serialization. The children are held as shared pointers to
// const, so copies of this IFD share them.
void TiffIfd::setSubIfds(uint16_t tag, std::vector<TiffIfd> children) {
  Entry entry;
  entry.kind = Kind::SubIfd;
  entry.type = TiffType::Long;
  entry.count = static_cast<uint32_t>(children.size());
  for (TiffIfd& child : children) entry.children.push_back(std::make_shared<const TiffIfd>(std::move(child)));
  entries_[tag] = std::move(entry);
}

// The count and offset are filled in at serialization: the child's offset and its size as written.
void TiffIfd::setEmbeddedIfd(uint16_t tag, TiffIfd child) {
  Entry entry;
  entry.kind = Kind::EmbeddedIfd;
  entry.type = TiffType::Undefined;
  entry.children.push_back(std::make_shared<const TiffIfd>(std::move(child)));
  entries_[tag] = std::move(entry);
}

// The indices refer to positions in the blob list passed to layout or write.
void TiffIfd::setBlobOffsets(uint16_t tag, std::vector<size_t> blobIndices) {
  Entry entry;
  entry.kind = Kind::BlobOffset;
  entry.type = TiffType::Long;
  entry.count = static_cast<uint32_t>(blobIndices.size());
  entry.blobIndices = std::move(blobIndices);
  entries_[tag] = std::move(entry);
}

namespace {

// The position in the output of a LONG slot, and the blob whose offset goes there.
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
    // Directories start on even offsets, as TIFF requires.
    padToEven(out_);
    const size_t start = out_.size();
    const size_t entryCount = ifd.entries_.size();
    // Entry count, 12 bytes per entry and a zeroed next-IFD pointer, which stays 0 unless layout
    // links another IFD.
    out_.resize(start + 2 + 12 * entryCount + 4, 0);
    storeLe16(&out_[start], static_cast<uint16_t>(entryCount));

    // Where each pointed-to child's offset goes, in the order the children follow.
    std::vector<std::pair<size_t, const TiffIfd*>> pointedChildren;
    size_t field = start + 2;
    for (const auto& [tag, entry] : ifd.entries_) {
      storeLe16(&out_[field], tag);
      storeLe16(&out_[field + 2], static_cast<uint16_t>(entry.type));
      const size_t value = field + 8;
      switch (entry.kind) {
        case TiffIfd::Kind::Value:
          storeLe32(&out_[field + 4], entry.count);
          // Up to 4 bytes go left-aligned into the value field itself. The rest of the field stays
          // zero from the resize.
          if (entry.data.size() <= 4) {
            std::memcpy(&out_[value], entry.data.data(), entry.data.size());
          } else {
            // Larger data is appended after the directory, on an even offset, and the field points
            // to it.
            padToEven(out_);
            storeLe32(&out_[value], offsetOf(out_.size()));
            out_.insert(out_.end(), entry.data.begin(), entry.data.end());
          }
          break;
        case TiffIfd::Kind::SubIfd: {
          storeLe32(&out_[field + 4], entry.count);
          const size_t slots = longSlots(value, entry.count);
          for (size_t i = 0; i < entry.children.size(); ++i)
            pointedChildren.emplace_back(slots + 4 * i, entry.children[i].get());
          break;
        }
        case TiffIfd::Kind::EmbeddedIfd: {
          // The embedded child is written right away. Its count is the byte span from its start to
          // the current end, which includes its own values and sub-IFDs.
          const uint32_t childStart = write(*entry.children.front()).first;
          storeLe32(&out_[field + 4], offsetOf(out_.size()) - childStart);
          storeLe32(&out_[value], childStart);
          break;
        }
        case TiffIfd::Kind::BlobOffset: {
          storeLe32(&out_[field + 4], entry.count);
          const size_t slots = longSlots(value, entry.count);
          // These slots stay zero until layout knows where the blobs start.
          for (size_t i = 0; i < entry.blobIndices.size(); ++i)
            patches_.push_back({slots + 4 * i, entry.blobIndices[i]});
          break;
        }
      }
      field += 12;
    }
    // Children are written depth-first, each after its parent's entries and values.
    for (const auto& [slot, child] : pointedChildren) {
      // Writing the child grows out_, so its offset is known before the slot is addressed.
      const uint32_t childOffset = write(*child).first;
      storeLe32(&out_[slot], childOffset);
    }
    return {offsetOf(start), start + 2 + 12 * entryCount};
  }

  // Throws for any position past the 32-bit range.
  static uint32_t offsetOf(size_t position) {
    if (position > std::numeric_limits<uint32_t>::max()) throw std::length_error("TIFF block exceeds 32-bit offsets");
    return static_cast<uint32_t>(position);
  }

 private:
  // Where `count` LONG values of the entry whose value field is at `value` go:
  // the field itself for one, else a zeroed out-of-line array it points to.
  size_t longSlots(size_t value, uint32_t count) {
    // One LONG fits the value field, and count 0 leaves it zero. Count 3 gets a 12-byte
    // out-of-line array.
    if (count <= 1) return value;
    padToEven(out_);
    const size_t at = out_.size();
    storeLe32(&out_[value], offsetOf(at));
    out_.resize(at + 4 * static_cast<size_t>(count), 0);
    return at;
  }

  std::vector<uint8_t>& out_;
  std::vector<BlobPatch>& patches_;
};

// Header sizes below 8 become 8. Extra bytes stay zero between the 8-byte header and IFD0.
TiffWriter::TiffWriter(size_t headerSize) : headerSize_(headerSize < 8 ? 8 : headerSize) {}

TiffLayout TiffWriter::layout(const std::vector<TiffIfd>& chain, const std::vector<uint64_t>& blobSizes) const {
  TiffLayout layout;
  std::vector<uint8_t>& out = layout.bytes;
  out.resize(headerSize_, 0);
  // "II" marks little-endian order, and 42 is the TIFF magic number.
  out[0] = 'I';
  out[1] = 'I';
  storeLe16(&out[2], 42);

  std::vector<BlobPatch> patches;
  TiffIfdSerializer serializer(out, patches);
  // Each IFD's offset goes into the previous one's next field. The first goes into the header's
  // pointer at byte 4.
  size_t previousNextField = 4;  // the header's IFD0 pointer
  for (const TiffIfd& ifd : chain) {
    const auto [offset, nextField] = serializer.write(ifd);
    storeLe32(&out[previousNextField], offset);
    layout.ifdOffsets.push_back(offset);
    previousNextField = nextField;
  }
  // With no IFDs the header's IFD0 pointer is 0.
  if (chain.empty()) storeLe32(&out[4], 0);

  uint64_t end = out.size();
  for (uint64_t size : blobSizes) {
    // Blobs start on even offsets: if the directories end at 1001, a 5-byte blob goes at 1002 and
    // the next at 1008.
    end += end % 2;
    layout.blobOffsets.push_back(TiffIfdSerializer::offsetOf(end));
    end += size;
  }
  // The end of the last blob must fit 32 bits too, though no offset is stored for it.
  TiffIfdSerializer::offsetOf(end);
  for (const BlobPatch& patch : patches) {
    // A BlobOffset index past the blob list throws.
    if (patch.blobIndex >= layout.blobOffsets.size())
      throw std::out_of_range("TIFF entry refers to a missing data blob");
    storeLe32(&out[patch.at], layout.blobOffsets[patch.blobIndex]);
  }
  return layout;
}

TiffLayout TiffWriter::write(const std::vector<TiffIfd>& chain, const std::vector<ByteSpan>& blobs) const {
  std::vector<uint64_t> sizes;
  uint64_t total = 0;
  for (const ByteSpan& blob : blobs) {
    sizes.push_back(blob.size);
    // One extra byte per blob for its possible pad byte.
    total += blob.size + 1;
  }
  TiffLayout result = layout(chain, sizes);
  std::vector<uint8_t>& out = result.bytes;
  out.reserve(out.size() + total);
  for (const ByteSpan& blob : blobs) {
    // Padding as layout did keeps each blob at the offset already written into the directories.
    padToEven(out);
    out.insert(out.end(), blob.data, blob.data + blob.size);
  }
  return result;
}

}  // namespace twindle

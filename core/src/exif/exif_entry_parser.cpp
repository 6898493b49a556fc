#include "exif/exif_entry_parser.h"
#include "exif/sensa_exif.h"

#include <twindle/byte_order.h>
#include <twindle/tiff_tags.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kTagMask = 0xFFFFF;
constexpr int kMaxCount = 65536;
constexpr int kUndefined = 7;
// The library's mark on the entries of a file's first IFD.
constexpr int kIfd0Bits = 1 << 20;
// The CR3 walk reports its CMT3 block, and the timed-metadata track its
// TIFF sub-blocks, under the maker-note tag with these high bits.
constexpr int kCr3MakerNoteBlock = 0x70000 | twindle::tag::MakerNote;
constexpr int kTimedMetadataBlock = 0x80000 | twindle::tag::MakerNote;
// Bytes of the TIFF header in front of a CR3 block's maker-note directory.
constexpr int kTiffHeaderBytes = 8;

// Bytes the stream still holds from its position; never negative.
int64_t bytesLeft(Sensa_abstract_datastream* stream) {
  return std::max<int64_t>(0, stream->size() - stream->tell());
}

std::vector<uint8_t> readBytes(Sensa_abstract_datastream* stream, int64_t count) {
  std::vector<uint8_t> bytes(size_t(std::min<int64_t>({count, bytesLeft(stream), INT32_MAX})));
  const int got = bytes.empty() ? 0 : stream->read(bytes.data(), 1, bytes.size());
  bytes.resize(size_t(std::max(got, 0)));
  return bytes;
}

// Text of Latin-1 bytes up to the first zero, as UTF-8.
std::string latin1Text(const uint8_t* bytes, size_t size) {
  std::string text;
  for (size_t i = 0; i < size && bytes[i]; ++i) {
    if (bytes[i] < 0x80) {
      text += char(bytes[i]);
    } else {
      text += char(0xC0 | bytes[i] >> 6);
      text += char(0x80 | (bytes[i] & 0x3F));
    }
  }
  return text;
}

void appendUtf8(std::string& text, uint16_t unit) {
  if (unit < 0x80) {
    text += char(unit);
  } else if (unit < 0x800) {
    text += char(0xC0 | unit >> 6);
    text += char(0x80 | (unit & 0x3F));
  } else {
    text += char(0xE0 | unit >> 12);
    text += char(0x80 | ((unit >> 6) & 0x3F));
    text += char(0x80 | (unit & 0x3F));
  }
}

// The first maker note of a file wins: the CR3 metadata box comes before
// the per-frame copies of the timed-metadata track.
void captureMakerNote(EXIF_Table_MN& capture, int tag, int count, unsigned byteOrder, Sensa_abstract_datastream* stream,
                      int64_t base) {
  if (!capture.makerNoteBytes.empty()) return;
  int64_t start = stream->tell();
  int64_t length = count;
  if (tag != twindle::tag::MakerNote) {
    // A whole CR3 TIFF block: the maker-note directory follows its header,
    // and its offsets count from the header.
    if (count <= kTiffHeaderBytes) return;
    start = base + kTiffHeaderBytes;
    length = count - kTiffHeaderBytes;
    stream->seek(start, 0);
  }
  const int64_t offset = start - base;
  if (offset < 0 || offset > INT32_MAX) return;
  capture.makerNoteBytes = readBytes(stream, length);
  capture.makerNoteOffset = int(offset);
  capture.makerNoteBigEndian = byteOrder != twindle::kLittleEndianMark;
}

// Among the maker-note reports, those that carry one.
bool carriesMakerNote(int fullTag, int tag) {
  if (tag == twindle::tag::MakerNote || tag == kCr3MakerNoteBlock) return true;
  // Timed-metadata records 7 and 8 carry the frame's maker note; 9 does not.
  const int record = int(unsigned(fullTag) >> 20);
  return tag == kTimedMetadataBlock && (record == 7 || record == 8);
}

// The TIFF byte-order mark a callback's order stands for: "II", anything else "MM".
uint16_t markOf(unsigned order) {
  return order == twindle::kLittleEndianMark ? twindle::kLittleEndianMark : twindle::kBigEndianMark;
}

// Integers of type T (its size and signedness) in the file's byte order.
template <typename T>
void appendInts(EXIF_Entry& entry, const std::vector<uint8_t>& raw, unsigned order) {
  const uint8_t* p = raw.data();
  constexpr size_t size = sizeof(T);
  for (size_t i = 0; i + size <= raw.size(); i += size) {
    const uint32_t bits = size == 1   ? p[i]
                          : size == 2 ? twindle::load16(p + i, markOf(order))
                                      : twindle::load32(p + i, markOf(order));
    entry.ints.push_back(int(T(bits)));
  }
}

void appendReals(EXIF_Entry& entry, const std::vector<uint8_t>& raw, int type, unsigned order) {
  const uint8_t* p = raw.data();
  const uint16_t mark = markOf(order);
  const size_t size = type == 11 ? 4 : 8;
  for (size_t i = 0; i + size <= raw.size(); i += size) {
    const uint8_t* v = p + i;
    double value = 0.0;
    if (type == 5 || type == 10) {
      const uint32_t num = twindle::load32(v, mark), den = twindle::load32(v + 4, mark);
      if (type == 5 && den) value = double(num) / double(den);
      if (type == 10 && den) value = double(int32_t(num)) / double(int32_t(den));
    } else if (type == 11) {
      const uint32_t bits = twindle::load32(v, mark);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      value = f;
    } else {
      const uint64_t bits = mark == twindle::kLittleEndianMark ? twindle::loadLe64(v) : twindle::loadBe64(v);
      std::memcpy(&value, &bits, sizeof value);
    }
    entry.reals.push_back(value);
  }
}

int typeSize(int type) {
  static const int sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type >= 1 && type <= 12 ? sizes[type] : 0;
}

// A UserComment with a text character code becomes an ASCII entry; the text
// ends at the first zero (unit) or at the end of the stored bytes.
void convertUserComment(EXIF_Entry& entry, unsigned order) {
  const std::vector<uint8_t>& b = entry.bytes;
  if (b.size() < 9) return;
  const auto startsWith = [&b](const char(&code)[9]) { return std::memcmp(b.data(), code, 8) == 0; };
  if (startsWith("ASCII\0\0\0")) {
    entry.type = 2;
    entry.text = latin1Text(b.data() + 8, b.size() - 8);
  } else if (startsWith("UNICODE\0")) {
    entry.type = 2;
    std::string text;
    for (size_t i = 8; i + 1 < b.size(); i += 2) {
      const uint16_t unit = twindle::load16(b.data() + i, markOf(order));
      if (!unit) break;
      appendUtf8(text, unit);
    }
    entry.text = text;
  }
}

// A TIFF field's 32-bit number in the file's byte order.
uint32_t load32(const uint8_t* bytes, unsigned order) {
  return twindle::load32(bytes, markOf(order));
}

// Where dng_info goes for a pointer entry: its first value, when it is an
// integer; 0 (nowhere) otherwise.
uint32_t readerTarget(const dng_tiff_entry& pointer, unsigned order) {
  const std::vector<uint8_t>& v = pointer.values;
  switch (pointer.type) {
    case 1:
      return v[0];
    case 3:
      return twindle::load16(v.data(), markOf(order));
    case 4:
      return load32(v.data(), order);
    default:
      return 0;
  }
}

// Whether the library, which walks a pointer entry's IFD at the 32 bits of its
// value field, walks the directory dng_info reads: one past the TIFF header,
// other than IFD0, whose entries all lie in the file. Reads the field, the
// header and the directory's entry count; the caller restores the stream.
bool walksTheReadersDirectory(const dng_tiff_entry& pointer, unsigned order, Sensa_abstract_datastream* stream,
                              int64_t valuePos, int64_t base) {
  const uint32_t target = readerTarget(pointer, order);
  if (target < kTiffHeaderBytes) return false;
  uint8_t field[4];
  stream->seek(valuePos, 0);
  if (stream->read(field, 1, 4) != 4 || load32(field, order) != target) return false;
  uint8_t header[kTiffHeaderBytes];
  stream->seek(base, 0);
  if (stream->read(header, 1, kTiffHeaderBytes) != kTiffHeaderBytes || load32(header + 4, order) == target)
    return false;
  uint8_t entries[2];
  stream->seek(base + target, 0);
  if (stream->read(entries, 1, 2) != 2) return false;
  const int64_t end = base + target + 2 + 12 * int64_t(twindle::load16(entries, markOf(order)));
  return end <= stream->size();
}

// The directory list a reported entry belongs to, if it is kept. The library
// marks IFD0's entries with 1 << 20 and those of the EXIF and GPS IFDs with no
// directory bits; any directory's entry ends the walk of the EXIF or GPS IFD.
std::vector<dng_tiff_entry>* directoryOf(EXIF_Directories& dirs, int fullTag) {
  using Walking = EXIF_Directories::Walking;
  const unsigned directory = unsigned(fullTag) >> 16;
  if (directory == 0) {
    if (dirs.walking == Walking::Exif) return &dirs.exif;
    if (dirs.walking == Walking::Gps) return &dirs.gps;
    return nullptr;
  }
  dirs.walking = Walking::Other;
  return directory == kIfd0Bits >> 16 ? &dirs.ifd0 : nullptr;
}

// Keeps an entry of a kept directory with its values; an IFD0 pointer to the
// EXIF or GPS IFD starts the walk of that directory over.
void captureDirectoryEntry(EXIF_Directories& dirs, std::vector<dng_tiff_entry>& directory, dng_tiff_entry entry,
                           unsigned order, Sensa_abstract_datastream* stream, int64_t valuePos, int64_t base) {
  using Walking = EXIF_Directories::Walking;
  if (entry.values.empty() || entry.values.size() != dng_tiff_entry::StoredBytes(entry.type, entry.count)) return;
  if (&directory == &dirs.ifd0) {
    dirs.bigEndian = order != twindle::kLittleEndianMark;
    // The last integer pointer of IFD0 is the one dng_info follows.
    const bool exifPointer = entry.tag == twindle::tag::ExifIfdPointer;
    const bool gpsPointer = entry.tag == twindle::tag::GpsIfdPointer;
    if ((exifPointer || gpsPointer) && (entry.type == 1 || entry.type == 3 || entry.type == 4)) {
      (exifPointer ? dirs.exif : dirs.gps).clear();
      if (walksTheReadersDirectory(entry, order, stream, valuePos, base))
        dirs.walking = exifPointer ? Walking::Exif : Walking::Gps;
    }
  }
  directory.push_back(std::move(entry));
}

}  // namespace

void exif_entry_parser(void* data, int fullTag, int type, int count, unsigned int byteOrder,
                       Sensa_abstract_datastream* stream, int64_t base) {
  if (!data || !stream) return;
  auto& capture = *static_cast<EXIF_Table_MN*>(data);
  std::vector<dng_tiff_entry>* directory = directoryOf(capture.directories, fullTag);
  const int tag = fullTag & kTagMask;
  // Maker notes and the CR3 blocks reported like them stay out of the table.
  if (type == kUndefined && (tag & 0xFFFF) == twindle::tag::MakerNote) {
    if (carriesMakerNote(fullTag, tag)) captureMakerNote(capture, tag, count, byteOrder, stream, base);
    return;
  }
  if (count <= 0) return;

  const int64_t valuePos = stream->tell();
  const int size = typeSize(type);
  const std::vector<uint8_t> raw =
      size ? readBytes(stream, int64_t(dng_tiff_entry::StoredBytes(uint32_t(type), uint32_t(count))))
           : std::vector<uint8_t>();
  if (directory) {
    dng_tiff_entry kept;
    kept.tag = uint16_t(fullTag);
    kept.type = uint32_t(type);
    kept.count = uint32_t(count);
    kept.values = raw;
    captureDirectoryEntry(capture.directories, *directory, std::move(kept), byteOrder, stream, valuePos, base);
  }
  if (count > kMaxCount) return;

  EXIF_Entry entry;
  entry.tag = tag;
  entry.type = type;
  entry.count = count;
  switch (type) {
    case 1:
      appendInts<uint8_t>(entry, raw, byteOrder);
      break;
    case 2:
      entry.text = latin1Text(raw.data(), raw.size());
      break;
    case 3:
      appendInts<uint16_t>(entry, raw, byteOrder);
      break;
    case 4:
      appendInts<uint32_t>(entry, raw, byteOrder);
      break;
    case 6:
      appendInts<int8_t>(entry, raw, byteOrder);
      break;
    case 7:
      entry.bytes = raw;
      entry.bytes.push_back(0);
      break;
    case 8:
      appendInts<int16_t>(entry, raw, byteOrder);
      break;
    case 9:
      appendInts<int32_t>(entry, raw, byteOrder);
      break;
    case 5:
    case 10:
    case 11:
    case 12:
      appendReals(entry, raw, type, byteOrder);
      break;
    default:
      break;
  }
  if (tag == twindle::tag::UserComment) convertUserComment(entry, byteOrder);
  capture.exifTable[tag] = std::move(entry);
}

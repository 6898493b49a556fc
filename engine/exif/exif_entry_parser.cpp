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

QByteArray readBytes(Sensa_abstract_datastream* stream, int64_t count) {
  QByteArray bytes(int(std::min<int64_t>({count, bytesLeft(stream), INT32_MAX})), Qt::Uninitialized);
  const int got = bytes.isEmpty() ? 0 : stream->read(bytes.data(), 1, size_t(bytes.size()));
  bytes.truncate(std::max(got, 0));
  return bytes;
}

// The first maker note of a file wins: the CR3 metadata box comes before
// the per-frame copies of the timed-metadata track.
void captureMakerNote(EXIF_Table_MN& capture, int tag, int count, unsigned byteOrder, Sensa_abstract_datastream* stream,
                      int64_t base) {
  if (!capture.makerNoteBytes.isEmpty()) return;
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
void appendInts(EXIF_Entry& entry, const QByteArray& raw, unsigned order) {
  const auto* p = reinterpret_cast<const uint8_t*>(raw.constData());
  constexpr int size = int(sizeof(T));
  for (int i = 0; i + size <= raw.size(); i += size) {
    const uint32_t bits = size == 1   ? p[i]
                          : size == 2 ? twindle::load16(p + i, markOf(order))
                                      : twindle::load32(p + i, markOf(order));
    entry.ints.push_back(int(T(bits)));
  }
}

void appendReals(EXIF_Entry& entry, const QByteArray& raw, int type, unsigned order) {
  const auto* p = reinterpret_cast<const uint8_t*>(raw.constData());
  const uint16_t mark = markOf(order);
  const int size = type == 11 ? 4 : 8;
  for (int i = 0; i + size <= raw.size(); i += size) {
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
  const QByteArray& b = entry.bytes;
  if (b.size() < 9) return;
  if (b.startsWith(QByteArray("ASCII\0\0\0", 8))) {
    entry.type = 2;
    const QByteArray text = b.mid(8);
    entry.text = QString::fromLatin1(text.constData(), int(qstrnlen(text.constData(), uint(text.size()))));
  } else if (b.startsWith(QByteArray("UNICODE\0", 8))) {
    entry.type = 2;
    QString text;
    for (int i = 8; i + 1 < b.size(); i += 2) {
      const uint16_t unit = twindle::load16(reinterpret_cast<const uint8_t*>(b.constData() + i), markOf(order));
      if (!unit) break;
      text.append(QChar(unit));
    }
    entry.text = text;
  }
}

}  // namespace

void exif_entry_parser(void* data, int fullTag, int type, int count, unsigned int byteOrder,
                       Sensa_abstract_datastream* stream, int64_t base) {
  if (!data || !stream) return;
  auto& capture = *static_cast<EXIF_Table_MN*>(data);
  const int tag = fullTag & kTagMask;
  // Maker notes and the CR3 blocks reported like them stay out of the table.
  if (type == kUndefined && (tag & 0xFFFF) == twindle::tag::MakerNote) {
    if (carriesMakerNote(fullTag, tag)) captureMakerNote(capture, tag, count, byteOrder, stream, base);
    return;
  }
  if (count <= 0 || count > kMaxCount) return;

  EXIF_Entry entry;
  entry.tag = tag;
  entry.type = type;
  entry.count = count;
  const int size = typeSize(type);
  if (size) {
    const QByteArray raw = readBytes(stream, int64_t(count) * size);
    switch (type) {
      case 1:
        appendInts<uint8_t>(entry, raw, byteOrder);
        break;
      case 2:
        entry.text = QString::fromLatin1(raw.constData(), int(qstrnlen(raw.constData(), uint(raw.size()))));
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
        entry.bytes.append('\0');
        break;
      case 8:
        appendInts<int16_t>(entry, raw, byteOrder);
        break;
      case 9:
        appendInts<int32_t>(entry, raw, byteOrder);
        break;
      default:
        appendReals(entry, raw, type, byteOrder);
        break;
    }
  }
  if (tag == twindle::tag::UserComment) convertUserComment(entry, byteOrder);
  capture.exifTable.insert(tag, entry);
}

/*
 * Reads the EXIF and GPS metadata of a TIFF-structured stream into a dng_exif record. Parse checks
 * the byte-order mark and the magic number, then lists IFD0 through IfdReader. It copies each
 * entry's value bytes into a dng_tiff_entry and passes it to readMainTag, which decodes values
 * through EntryValues in the file's byte order. IFD0 entries that point to the EXIF and GPS
 * directories are noted, and those directories are read after IFD0, the GPS one through
 * readGpsTag. ParseExifEntry and ParseGpsEntry offer the same per-tag decoding for entries read
 * elsewhere.
 */
#include "dng/dng_info.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dng/dng_exception.h"
#include "twindle/tiff_tags.h"

namespace {

namespace tag = twindle::tag;

// Bytes per value of TIFF field types 1..12.
uint32 typeSize(uint32 type) {
  // The index is the TIFF field type: 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 6 SBYTE, 7
  // UNDEFINED, 8 SSHORT, 9 SLONG, 10 SRATIONAL, 11 FLOAT, 12 DOUBLE. Slot 0 and codes above 12
  // give 0, which every caller treats as an unknown type and skips.
  static const uint32 kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 0;
}

// Entries beyond this many values are not EXIF fields we keep (maker notes are skipped).
constexpr uint32 kMaxValues = 65536;
// IfdReader::entries rejects any IFD that claims more entries than this, treating it as damaged
// instead of reading it.
constexpr uint32 kMaxEntries = 4096;

// Where an entry's values are in the stream.
struct Entry {
  uint16 tag = 0;
  uint32 type = 0;
  uint32 count = 0;
  // Absolute stream offset of the first value. It is the entry's own 4-byte value field when the
  // values fit in 4 bytes, and the offset stored in that field otherwise.
  uint64 valueOffset = 0;
};

// Each call sets the stream's read position itself, so calls can come in any order and interleave
// with other reads of the same stream.
class IfdReader {
 public:
  explicit IfdReader(dng_stream& s) : s_(s) {}

  // The entries of the IFD at `offset`; throws when it leaves the stream.
  std::vector<Entry> entries(uint64 offset) {
    const uint64 length = s_.Length();
    // Offsets below 8 would point into the 8-byte header. The +2 covers the entry count that is
    // read next.
    if (offset < 8 || offset + 2 > length) ThrowBadFormat("IFD outside the stream");
    s_.SetReadPosition(offset);
    const uint32 count = s_.Get_uint16();
    // Each entry is 12 bytes after the 2-byte count. For example, 10 entries at offset 8 end at
    // byte 130, so the stream must be at least 130 bytes long.
    if (count > kMaxEntries || offset + 2 + 12ull * count > length) ThrowBadFormat("IFD outside the stream");
    std::vector<Entry> list;
    for (uint32 i = 0; i < count; ++i) {
      Entry e;
      const uint64 at = offset + 2 + 12ull * i;
      // Seeking to each entry's start keeps the loop aligned whether or not the previous entry
      // went on to read its 4-byte offset field.
      s_.SetReadPosition(at);
      e.tag = s_.Get_uint16();
      e.type = s_.Get_uint16();
      e.count = s_.Get_uint32();
      // The product is 64-bit, so a huge count cannot wrap. For example, type 5 with count 3 is 24
      // bytes, which is stored out of line.
      const uint64 bytes = static_cast<uint64>(typeSize(e.type)) * e.count;
      // Unknown types and empty entries are dropped without an error.
      if (typeSize(e.type) == 0 || e.count == 0) continue;
      // Up to 4 bytes sit inline at at+8. Otherwise the read position is already at at+8, where
      // the field holds the offset.
      e.valueOffset = bytes <= 4 ? at + 8 : s_.Get_uint32();
      if (e.valueOffset + bytes > length) continue;  // a damaged entry is skipped, not fatal
      list.push_back(e);
    }
    return list;
  }

  // The entry with its values as stored, as many as an EXIF field keeps.
  dng_tiff_entry withValues(const Entry& e) {
    dng_tiff_entry out;
    out.tag = e.tag;
    out.type = e.type;
    out.count = e.count;
    // The buffer can hold fewer values than count says, because StoredBytes caps it. EntryValues
    // returns 0 for indices past the stored bytes.
    out.values.resize(dng_tiff_entry::StoredBytes(e.type, e.count));
    s_.SetReadPosition(e.valueOffset);
    // entries() already checked the full value range against the stream length, so this read does
    // not pass the end.
    s_.Get(out.values.data(), uint32(out.values.size()));
    return out;
  }

 private:
  // Borrowed reference: the stream must outlive the reader.
  dng_stream& s_;
};

// Reads the values of one entry in the byte order of the file they came from.
class EntryValues {
 public:
  // Keeps a reference to the entry, so the entry must outlive this object.
  EntryValues(const dng_tiff_entry& e, bool bigEndian) : e_(e), bigEndian_(bigEndian) {}

  // Types 1 and 7 read one byte per value, type 3 two bytes and type 4 four bytes. Any other type,
  // or an index past the stored values, gives 0.
  uint32 unsignedAt(uint32 index) const {
    switch (e_.type) {
      case 1:
      case 7:
        return at(index, 1);
      case 3:
        return at(index, 2);
      case 4:
        return at(index, 4);
      default:
        return 0;
    }
  }
  // These are the only types unsignedAt decodes, so callers test this before trusting a result of
  // 0.
  bool isInteger() const { return e_.type == 1 || e_.type == 3 || e_.type == 4; }

  dng_urational urational(uint32 index = 0) const {
    // Each RATIONAL takes 8 bytes, the numerator word and then the denominator word; index 2 reads
    // bytes 16..23. A wrong type or an index past count gives a default-constructed value.
    if (e_.type != 5 || index >= e_.count) return dng_urational();
    return dng_urational(word(8ull * index), word(8ull * index + 4));
  }

  dng_srational srational() const {
    if (e_.type == 5) {
      const dng_urational u = urational();
      // An unsigned rational is taken as signed only when both halves fit in int32. For example,
      // 1/3 passes, while 3000000000/1 gives the default.
      if (u.n <= 0x7FFFFFFFu && u.d <= 0x7FFFFFFFu)
        return dng_srational(static_cast<int32>(u.n), static_cast<int32>(u.d));
      return dng_srational();
    }
    if (e_.type != 10) return dng_srational();
    // The SRATIONAL words are reinterpreted as two's-complement int32, and only the first value is
    // read.
    return dng_srational(static_cast<int32>(word(0)), static_cast<int32>(word(4)));
  }

  const std::vector<uint8>& bytes() const { return e_.values; }

  // ASCII text up to the first NUL, trailing spaces removed.
  std::string text() const {
    // BYTE and UNDEFINED entries are read as text as well as ASCII ones; any other type gives an
    // empty string.
    if (e_.type != 2 && e_.type != 7 && e_.type != 1) return std::string();
    std::string s(e_.values.begin(), e_.values.end());
    // When there is no NUL, find returns npos and the whole string is kept.
    s = s.substr(0, s.find('\0'));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }

 private:
  // The `size`-byte value number `index`; 0 past the stored values.
  uint32 at(uint32 index, uint32 size) const { return number(uint64(index) * size, size); }
  uint32 word(uint64 offset) const { return number(offset, 4); }
  // Builds the value most significant byte first, walking the bytes backwards for little-endian
  // data. For example, stored bytes 34 12 read as a little-endian SHORT give 0x1234.
  uint32 number(uint64 offset, uint32 size) const {
    // A read out of range gives 0 instead of throwing. This also covers values cut off by the
    // kMaxValues cap.
    if (offset + size > e_.values.size()) return 0;
    uint32 value = 0;
    for (uint32 i = 0; i < size; ++i) {
      const uint32 byte = e_.values[size_t(offset + (bigEndian_ ? i : size - 1 - i))];
      value = value << 8 | byte;
    }
    return value;
  }

  const dng_tiff_entry& e_;
  const bool bigEndian_;
};

// Encodes one code point of at most 0xFFFF as 1 to 3 UTF-8 bytes; for example, U+00E9 becomes C3
// A9. Its only caller passes 16-bit units or 0xFFFD.
void appendUtf8(std::string& out, uint32 cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UserComment: an 8-byte character code, then the text.
std::string userComment(const std::vector<uint8>& b, bool bigEndian) {
  // Eight bytes or fewer leave no text after the character code.
  if (b.size() <= 8) return std::string();
  const std::string code(b.begin(), b.begin() + 8);
  std::string out;
  // Any character code other than ASCII or UNICODE gives an empty string.
  if (code == std::string("ASCII\0\0\0", 8)) {
    out.assign(b.begin() + 8, b.end());
    out = out.substr(0, out.find('\0'));
  } else if (code == std::string("UNICODE\0", 8)) {
    for (size_t i = 8; i + 1 < b.size(); i += 2) {
      // The UTF-16 units follow the file's byte order. An odd trailing byte is ignored.
      const uint32 unit = bigEndian ? (b[i] << 8 | b[i + 1]) : (b[i] | b[i + 1] << 8);
      // A zero unit ends the text.
      if (unit == 0) break;
      // Surrogates are not paired here; a lone one becomes U+FFFD.
      appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

// When the text does not parse, info is left untouched, so an earlier good value survives.
void setDate(dng_date_time_info& info, const std::string& text) {
  dng_date_time dt;
  if (dt.Parse(text)) info.SetDateTime(dt);
}

// Tags of IFD0 and of the EXIF IFD share one number space; a CR3 EXIF block is
// a TIFF whose first IFD holds the EXIF tags directly.
void readMainTag(const dng_tiff_entry& e, dng_exif& x, bool bigEndian) {
  // Parse feeds IFD0 and then the EXIF IFD into the same record, so a tag that appears in both
  // ends with the EXIF IFD's value.
  const EntryValues r(e, bigEndian);
  switch (e.tag) {
    case tag::Make:
      x.fMake = r.text();
      break;
    case tag::Model:
      x.fModel = r.text();
      break;
    case tag::ImageDescription:
      x.fImageDescription = r.text();
      break;
    case tag::Artist:
      x.fArtist = r.text();
      break;
    case tag::Copyright: {
      // "photographer\0editor\0"
      const std::vector<uint8>& b = r.bytes();
      const std::string all(b.begin(), b.end());
      const size_t nul = all.find('\0');
      x.fCopyright = all.substr(0, nul);
      // The editor part is taken only when bytes follow the first NUL. For example, "A\0B\0" gives
      // fCopyright "A" and fCopyright2 "B", while "A\0" leaves fCopyright2 unchanged.
      if (nul != std::string::npos && nul + 1 < all.size()) {
        const std::string rest = all.substr(nul + 1);
        x.fCopyright2 = rest.substr(0, rest.find('\0'));
      }
      break;
    }
    case tag::DateTime:
      setDate(x.fDateTime, r.text());
      break;
    case tag::DateTimeOriginal:
      setDate(x.fDateTimeOriginal, r.text());
      break;
    case tag::DateTimeDigitized:
      setDate(x.fDateTimeDigitized, r.text());
      break;
    case tag::SubSecTime:
      // SubSecTime fills in the same record as the IFD0 DateTime, although the two tags come from
      // different directories.
      x.fDateTime.SetSubseconds(r.text());
      break;
    case tag::SubSecTimeOriginal:
      x.fDateTimeOriginal.SetSubseconds(r.text());
      break;
    case tag::SubSecTimeDigitized:
      x.fDateTimeDigitized.SetSubseconds(r.text());
      break;
    case tag::OffsetTime:
      x.fDateTime.SetOffset(r.text());
      break;
    case tag::OffsetTimeOriginal:
      x.fDateTimeOriginal.SetOffset(r.text());
      break;
    case tag::OffsetTimeDigitized:
      x.fDateTimeDigitized.SetOffset(r.text());
      break;
    case tag::ExposureTime:
      // urational() reads value 0 and gives the default for any non-RATIONAL type, which
      // overwrites an earlier value.
      x.fExposureTime = r.urational();
      break;
    case tag::FNumber:
      x.fFNumber = r.urational();
      break;
    case tag::ShutterSpeedValue:
      // These signed APEX values accept SRATIONAL and also RATIONAL whose halves fit in int32.
      x.fShutterSpeedValue = r.srational();
      break;
    case tag::ApertureValue:
      x.fApertureValue = r.urational();
      break;
    case tag::ExposureBiasValue:
      x.fExposureBiasValue = r.srational();
      break;
    case tag::MaxApertureValue:
      x.fMaxApertureValue = r.urational();
      break;
    case tag::FocalLength:
      x.fFocalLength = r.urational();
      break;
    case tag::FocalPlaneXResolution:
      x.fFocalPlaneXResolution = r.urational();
      break;
    case tag::FocalPlaneYResolution:
      x.fFocalPlaneYResolution = r.urational();
      break;
    case tag::DigitalZoomRatio:
      x.fDigitalZoomRatio = r.urational();
      break;
    case tag::IsoSpeedRatings:
      if (r.isInteger()) {
        // Up to three ISO values are kept. Extra values are ignored, and slots past count keep
        // their previous contents.
        for (uint32 i = 0; i < 3 && i < e.count; ++i) x.fISOSpeedRatings[i] = r.unsignedAt(i);
      }
      break;
    case tag::RecommendedExposureIndex:
      if (r.isInteger()) x.fRecommendedExposureIndex = r.unsignedAt(0);
      break;
    case tag::UserComment:
      // UserComment needs the raw bytes and the byte order, not text(), because of its 8-byte
      // character-code prefix.
      x.fUserComment = userComment(r.bytes(), bigEndian);
      break;
    case tag::CameraOwnerName:
      x.fOwnerName = r.text();
      break;
    case tag::BodySerialNumber:
      x.fCameraSerialNumber = r.text();
      break;
    case tag::LensMake:
      x.fLensMake = r.text();
      break;
    case tag::LensModel:
      x.fLensName = r.text();
      break;
    case tag::LensSerialNumber:
      x.fLensSerialNumber = r.text();
      break;
    case tag::LensSpecification:
      // Values past count come back as default rationals.
      for (uint32 i = 0; i < 4; ++i) x.fLensInfo[i] = r.urational(i);
      break;
    default: {
      // Single-value enumerated tags share one path: this switch picks the target field, then the
      // value is read once if it has an integer type.
      uint32* code = nullptr;
      switch (e.tag) {
        case tag::ExposureProgram:
          code = &x.fExposureProgram;
          break;
        case tag::SensitivityType:
          code = &x.fSensitivityType;
          break;
        case tag::MeteringMode:
          code = &x.fMeteringMode;
          break;
        case tag::LightSource:
          code = &x.fLightSource;
          break;
        case tag::Flash:
          code = &x.fFlash;
          break;
        case tag::FocalPlaneResolutionUnit:
          code = &x.fFocalPlaneResolutionUnit;
          break;
        case tag::CustomRendered:
          code = &x.fCustomRendered;
          break;
        case tag::ExposureMode:
          code = &x.fExposureMode;
          break;
        case tag::WhiteBalance:
          code = &x.fWhiteBalance;
          break;
        case tag::SceneCaptureType:
          code = &x.fSceneCaptureType;
          break;
        case tag::ColorSpace:
          code = &x.fColorSpace;
          break;
        default:
          break;
      }
      // Unknown tags leave code null. Non-integer types leave the field as it was.
      if (code && r.isInteger()) *code = r.unsignedAt(0);
      break;
    }
  }
}

// Decodes one GPS IFD entry into the fGPS fields of x. Tags not listed here are ignored.
void readGpsTag(const dng_tiff_entry& e, dng_exif& x, bool bigEndian) {
  const EntryValues r(e, bigEndian);
  switch (e.tag) {
    case tag::GpsVersionId:
      // Only the exact BYTE[4] form is accepted. For example, 2 3 0 0 packs to 0x02030000, the
      // layout makeGpsIfd unpacks.
      if (e.type == 1 && e.count == 4) {
        uint32 v = 0;
        for (uint32 i = 0; i < 4; ++i) v = (v << 8) | r.unsignedAt(i);
        x.fGPSVersionID = v;
      }
      break;
    case tag::GpsLatitudeRef:
      x.fGPSLatitudeRef = r.text();
      break;
    case tag::GpsLongitudeRef:
      x.fGPSLongitudeRef = r.text();
      break;
    case tag::GpsLatitude:
      // The three values are degrees, minutes and seconds. Missing values become default
      // rationals.
      for (uint32 i = 0; i < 3; ++i) x.fGPSLatitude[i] = r.urational(i);
      break;
    case tag::GpsLongitude:
      for (uint32 i = 0; i < 3; ++i) x.fGPSLongitude[i] = r.urational(i);
      break;
    case tag::GpsTimeStamp:
      for (uint32 i = 0; i < 3; ++i) x.fGPSTimeStamp[i] = r.urational(i);
      break;
    case tag::GpsAltitudeRef:
      if (r.isInteger()) x.fGPSAltitudeRef = r.unsignedAt(0);
      break;
    case tag::GpsDifferential:
      if (r.isInteger()) x.fGPSDifferential = r.unsignedAt(0);
      break;
    case tag::GpsAltitude:
      x.fGPSAltitude = r.urational();
      break;
    case tag::GpsSatellites:
      x.fGPSSatellites = r.text();
      break;
    case tag::GpsStatus:
      x.fGPSStatus = r.text();
      break;
    case tag::GpsMeasureMode:
      x.fGPSMeasureMode = r.text();
      break;
    case tag::GpsDop:
      x.fGPSDOP = r.urational();
      break;
    case tag::GpsSpeedRef:
      x.fGPSSpeedRef = r.text();
      break;
    case tag::GpsSpeed:
      x.fGPSSpeed = r.urational();
      break;
    case tag::GpsTrackRef:
      x.fGPSTrackRef = r.text();
      break;
    case tag::GpsTrack:
      x.fGPSTrack = r.urational();
      break;
    case tag::GpsImgDirectionRef:
      x.fGPSImgDirectionRef = r.text();
      break;
    case tag::GpsImgDirection:
      x.fGPSImgDirection = r.urational();
      break;
    case tag::GpsMapDatum:
      x.fGPSMapDatum = r.text();
      break;
    case tag::GpsDateStamp:
      x.fGPSDateStamp = r.text();
      break;
    case tag::GpsHPositioningError:
      x.fGPSHPositioningError = r.urational();
      break;
    default:
      break;
  }
}

}  // namespace

// The count is capped at kMaxValues, so a SHORT entry with 100000 values keeps 131072 bytes.
// Unknown types keep 0.
size_t dng_tiff_entry::StoredBytes(uint32 type, uint32 count) {
  return size_t(typeSize(type)) * std::min(count, kMaxValues);
}

void dng_info::ParseExifEntry(dng_exif& exif, const dng_tiff_entry& entry, bool bigEndian) {
  // This is the same type and count guard IfdReader applies, here for entries that reach this
  // function without it.
  if (typeSize(entry.type) == 0 || entry.count == 0) return;
  readMainTag(entry, exif, bigEndian);
}

void dng_info::ParseGpsEntry(dng_exif& exif, const dng_tiff_entry& entry, bool bigEndian) {
  if (typeSize(entry.type) == 0 || entry.count == 0) return;
  readGpsTag(entry, exif, bigEndian);
}

// Throws for a bad header or an unreadable IFD0. Damage beyond that drops only entries or whole
// directories.
void dng_info::Parse(dng_host&, dng_stream& stream) {
  stream.SetReadPosition(0);
  // Eight bytes cover the byte-order mark, the magic number 42 and the IFD0 offset.
  if (stream.Length() < 8) ThrowBadFormat("Not a TIFF file");
  const uint16 mark = stream.Get_uint16();
  // 0x4949 ("II") means little-endian and 0x4D4D ("MM") big-endian. Both marks read the same in
  // either order, so the mark can be read before the order is set.
  if (mark != 0x4949 && mark != 0x4D4D) ThrowBadFormat("Not a TIFF file");
  fBigEndian = mark == 0x4D4D;
  stream.SetBigEndian(fBigEndian);
  if (stream.Get_uint16() != 42) ThrowBadFormat("Not a TIFF file");
  const uint32 ifd0 = stream.Get_uint32();

  // The record is filled locally and handed over only at the end, so a throw from the IFD0 read
  // leaves fExif as it was.
  AutoPtr<dng_exif> exif(new dng_exif());
  IfdReader reader(stream);
  uint64 exifIfd = 0, gpsIfd = 0;
  for (const Entry& e : reader.entries(ifd0)) {
    const dng_tiff_entry entry = reader.withValues(e);
    const EntryValues values(entry, fBigEndian);
    // Pointer entries are not decoded as tags. A pointer with a non-integer type falls through to
    // readMainTag, which ignores it.
    if (e.tag == tag::ExifIfdPointer && values.isInteger()) {
      exifIfd = values.unsignedAt(0);
    } else if (e.tag == tag::GpsIfdPointer && values.isInteger()) {
      gpsIfd = values.unsignedAt(0);
    } else {
      readMainTag(entry, *exif, fBigEndian);
    }
  }
  // A broken EXIF or GPS pointer loses that directory, not the file's IFD0 data.
  if (exifIfd != 0 && exifIfd != ifd0) {
    try {
      // entries() checks the whole directory before any tag is decoded, so a directory that fails
      // its bounds check adds nothing.
      for (const Entry& e : reader.entries(exifIfd)) readMainTag(reader.withValues(e), *exif, fBigEndian);
    } catch (const dng_exception&) {
    }
  }
  if (gpsIfd != 0 && gpsIfd != ifd0) {
    try {
      for (const Entry& e : reader.entries(gpsIfd)) readGpsTag(reader.withValues(e), *exif, fBigEndian);
    } catch (const dng_exception&) {
    }
  }
  // Ownership moves to fExif, replacing any earlier record.
  fExif.Reset(exif.Release());
}

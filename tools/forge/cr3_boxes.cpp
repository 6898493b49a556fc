/*
 * Serialises the ISO BMFF boxes of a CR3 file into byte buffers: the brand box, Canon's metadata
 * uuid box, the movie header, one trak per track, the XMP and preview uuid boxes, and the
 * little-endian records of a timed-metadata sample. Each maker builds its box from the inside out,
 * so a child's payload is complete before bmffBox, bmffFullBox or bmffContainer wraps it with its
 * size. Tracks hold no sample data. Their sample sizes and absolute file offsets come in through
 * Cr3Track and are written into the sample tables exactly as given, so the caller must already
 * know where each sample will sit in the file.
 */
#include "cr3_boxes.h"

#include <cstdio>
#include <stdexcept>

#include "byte_append.h"

namespace forge {

const BmffUuid kCanonMetadataUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                     0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
const BmffUuid kXmpUuid = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                           0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
const BmffUuid kPreviewUuid = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                               0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

namespace {

constexpr int kCrawHeaderSize = 82;  // the sample entry's fields before its child boxes

void putIdentityMatrix(BmffBytes& out) {
  const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (uint32_t v : m) putU32BE(out, v);
}

// Writes the four inclusive borders two bytes each, in the order left, top, right, bottom, which
// is how IAD1 lays them out.
void putArea(BmffBytes& out, const ForgeRect& r) {
  putU16BE(out, static_cast<uint32_t>(r.left));
  putU16BE(out, static_cast<uint32_t>(r.top));
  putU16BE(out, static_cast<uint32_t>(r.right));
  putU16BE(out, static_cast<uint32_t>(r.bottom));
}

// Builds the visual sample entry: the fixed 82-byte header, then one child box chosen by kind.
// Jpeg gets an empty JPEG box, Hevc gets the hvcC configuration as given, and raw tracks get CMP1
// followed by CDI1 wrapping IAD1 with the frame size and the four areas. Timed-metadata tracks
// never reach this function, because makeSampleTables uses makeCtmdEntry for them.
BmffBytes makeCraw(const Cr3Track& track) {
  BmffBytes p;
  putZeros(p, 6);
  putU16BE(p, 1);  // data reference index
  putZeros(p, 16);
  putU16BE(p, static_cast<uint32_t>(track.width));
  putU16BE(p, static_cast<uint32_t>(track.height));
  putU32BE(p, 0x00480000);  // 72 dpi
  putU32BE(p, 0x00480000);
  putU32BE(p, 0);
  putU16BE(p, 1);   // frame count
  putZeros(p, 32);  // compressor name
  // Depth 24 and pre-defined -1 (no colour table), as the visual sample entry format sets them.
  putU16BE(p, 0x18);
  putU16BE(p, 0xFFFF);
  const bool picture = track.kind == Cr3Track::Kind::Jpeg || track.kind == Cr3Track::Kind::Hevc;
  putU16BE(p, picture ? 0 : 3);
  putU16BE(p, 0);
  // Size check: 6+2+16+2+2+4+4+4+2+32+2+2 is 78 bytes, the standard visual entry, and the two
  // extra 16-bit fields bring it to 82. Any write added or dropped above throws here instead of
  // silently shifting every child box.
  if (p.size() != kCrawHeaderSize) throw std::logic_error("CRAW header size");
  if (track.kind == Cr3Track::Kind::Jpeg) {
    putBytes(p, bmffBox("JPEG", BmffBytes(4, 0)));
  } else if (track.kind == Cr3Track::Kind::Hevc) {
    putBytes(p, bmffBox("hvcC", track.hvcC));
  } else {
    putBytes(p, bmffBox("CMP1", track.cmp1));
    BmffBytes iad1;
    putU32BE(iad1, 0);
    putU16BE(iad1, static_cast<uint32_t>(track.width));
    putU16BE(iad1, static_cast<uint32_t>(track.height));
    putU16BE(iad1, 1);
    putU16BE(iad1, 0);
    putU16BE(iad1, 0);
    putU16BE(iad1, 0);
    putArea(iad1, track.areas.image);
    putArea(iad1, track.areas.leftMask);
    putArea(iad1, track.areas.topMask);
    putArea(iad1, track.areas.active);
    BmffBytes cdi1;
    putU32BE(cdi1, 0);
    putBytes(cdi1, bmffBox("IAD1", iad1));
    putBytes(p, bmffBox("CDI1", cdi1));
  }
  return bmffBox("CRAW", p);
}

// Sample entry of the timed-metadata track: 6 reserved bytes, data reference index 1, then 4 zero
// bytes.
BmffBytes makeCtmdEntry() {
  BmffBytes p;
  putZeros(p, 6);
  putU16BE(p, 1);
  putZeros(p, 4);
  return bmffBox("CTMD", p);
}

// Builds stbl for a track that stores each sample as its own chunk. It has one time-to-sample run
// of duration 1 covering every sample, a single sample-to-chunk entry, the sizes, and 64-bit chunk
// offsets. Reading sampleSizes[0] is only valid because makeCr3Trak has already rejected an empty
// list.
BmffBytes makeSampleTables(const Cr3Track& track) {
  const uint32_t count = static_cast<uint32_t>(track.sampleSizes.size());
  BmffBytes stsd;
  putU32BE(stsd, 1);
  putBytes(stsd, track.kind == Cr3Track::Kind::TimedMetadata ? makeCtmdEntry() : makeCraw(track));
  BmffBytes stts;
  putU32BE(stts, 1);
  putU32BE(stts, count);
  putU32BE(stts, 1);
  BmffBytes stsc;
  putU32BE(stsc, 1);
  putU32BE(stsc, 1);  // first chunk
  putU32BE(stsc, 1);  // samples per chunk
  putU32BE(stsc, 1);  // sample description
  BmffBytes stsz;
  // When every size equals the first, stsz stores that size once with no table. For example, {100,
  // 100} gives 100 and count 2, while {100, 200} gives 0, count 2, then both sizes.
  bool uniform = true;
  for (uint32_t s : track.sampleSizes) uniform = uniform && s == track.sampleSizes[0];
  putU32BE(stsz, uniform ? track.sampleSizes[0] : 0);
  putU32BE(stsz, count);
  if (!uniform)
    for (uint32_t s : track.sampleSizes) putU32BE(stsz, s);
  BmffBytes co64;
  putU32BE(co64, count);
  // co64 is used instead of stco so offsets beyond 4 GiB still fit. The count written above comes
  // from sampleSizes, which makeCr3Trak has checked against the number of offsets.
  for (uint64_t o : track.sampleOffsets) putU64BE(co64, o);
  return bmffContainer(
      "stbl", {bmffFullBox("stsd", 0, 0, stsd), bmffFullBox("stts", 0, 0, stts), bmffFullBox("stsc", 0, 0, stsc),
               bmffFullBox("stsz", 0, 0, stsz), bmffBox("free", BmffBytes(4, 0)), bmffFullBox("co64", 0, 0, co64)});
}

}  // namespace

// Major brand "crx " with minor version 1, then the compatible brands "crx " and "isom".
BmffBytes makeCr3Ftyp() {
  BmffBytes p;
  putText(p, "crx ");
  putU32BE(p, 1);
  putText(p, "crx ");
  putText(p, "isom");
  return bmffBox("ftyp", p);
}

// Children go in a fixed order: CNCV, CCTP, CTBO, a 4-byte free box, CMT1 to CMT4, then THMB. CCTP
// holds two header words and the line count, followed by one CCDT box with a 16-byte payload per
// line. CTBO is a count followed by 20-byte records. THMB writes the JPEG length before the JPEG
// itself.
BmffBytes makeCr3CanonUuidBox(const Cr3CanonMetadata& m) {
  BmffBytes cncv;
  putText(cncv, m.compressorVersion);

  BmffBytes cctp;
  putU32BE(cctp, 0);
  putU32BE(cctp, 1);
  putU32BE(cctp, static_cast<uint32_t>(m.ccdt.size()));
  for (const Cr3CcdtLine& line : m.ccdt) {
    BmffBytes ccdt;
    putU64BE(ccdt, static_cast<uint64_t>(line.imageType));
    putU32BE(ccdt, line.dualPixel);
    putU32BE(ccdt, line.trakNumber);
    putBytes(cctp, bmffBox("CCDT", ccdt));
  }

  BmffBytes ctbo;
  putU32BE(ctbo, static_cast<uint32_t>(m.ctbo.size()));
  for (const Cr3CtboRecord& r : m.ctbo) {
    putU32BE(ctbo, r.index);
    putU64BE(ctbo, r.offset);
    putU64BE(ctbo, r.size);
  }

  BmffBytes thmb;
  putU32BE(thmb, 0);
  putU16BE(thmb, static_cast<uint32_t>(m.thumbnailWidth));
  putU16BE(thmb, static_cast<uint32_t>(m.thumbnailHeight));
  putU32BE(thmb, static_cast<uint32_t>(m.thumbnailJpeg.size()));
  putU32BE(thmb, 0x00010000);
  putBytes(thmb, m.thumbnailJpeg);

  const BmffBytes children =
      bmffConcat({bmffBox("CNCV", cncv), bmffBox("CCTP", cctp), bmffBox("CTBO", ctbo), bmffBox("free", BmffBytes(4, 0)),
                  bmffBox("CMT1", m.cmt1), bmffBox("CMT2", m.cmt2), bmffBox("CMT3", m.cmt3), bmffBox("CMT4", m.cmt4),
                  bmffBox("THMB", thmb)});
  return bmffUuidBox(kCanonMetadataUuid, children);
}

BmffBytes makeCr3Mvhd(uint32_t nextTrackId) {
  BmffBytes p;
  putU32BE(p, 0);     // creation time
  putU32BE(p, 0);     // modification time
  putU32BE(p, 1000);  // time scale
  putU32BE(p, 1);     // duration
  putU32BE(p, 0x00010000);
  putU16BE(p, 0x0100);
  putZeros(p, 10);
  putIdentityMatrix(p);
  putZeros(p, 24);
  putU32BE(p, nextTrackId);
  return bmffFullBox("mvhd", 0, 0, p);
}

// Throws std::logic_error unless there is at least one sample and exactly one offset per sample.
// Timed metadata gets an nmhd header and a "meta" handler; every other kind gets vmhd and "vide".
// The single "url " data reference has flag 1, meaning the samples are in this same file.
BmffBytes makeCr3Trak(const Cr3Track& track) {
  if (track.sampleSizes.empty() || track.sampleSizes.size() != track.sampleOffsets.size())
    throw std::logic_error("a CR3 track needs one offset per sample");
  const bool meta = track.kind == Cr3Track::Kind::TimedMetadata;

  BmffBytes tkhd;
  putU32BE(tkhd, 0);
  putU32BE(tkhd, 0);
  putU32BE(tkhd, track.trackId);
  putU32BE(tkhd, 0);
  putU32BE(tkhd, 1);
  putZeros(tkhd, 8);
  putU16BE(tkhd, 0);
  putU16BE(tkhd, 0);
  putU16BE(tkhd, 0);
  putU16BE(tkhd, 0);
  putIdentityMatrix(tkhd);
  // Width and height are stored as 16.16 fixed point, so a width of 6000 becomes 0x17700000.
  putU32BE(tkhd, static_cast<uint32_t>(track.width) << 16);
  putU32BE(tkhd, static_cast<uint32_t>(track.height) << 16);

  BmffBytes mdhd;
  putU32BE(mdhd, 0);
  putU32BE(mdhd, 0);
  // Time scale 1 with a duration equal to the sample count, so each sample lasts one unit,
  // matching the stts run.
  putU32BE(mdhd, 1);
  putU32BE(mdhd, static_cast<uint32_t>(track.sampleSizes.size()));
  putU16BE(mdhd, 0x55C4);  // "und"
  putU16BE(mdhd, 0);

  BmffBytes hdlr;
  putU32BE(hdlr, 0);
  putText(hdlr, meta ? "meta" : "vide");
  putZeros(hdlr, 12);
  // An empty handler name, consisting only of its terminating zero.
  putU8(hdlr, 0);

  BmffBytes mediaHeader = meta ? bmffFullBox("nmhd", 0, 0, {}) : bmffFullBox("vmhd", 0, 1, BmffBytes(8, 0));
  BmffBytes dref;
  putU32BE(dref, 1);
  putBytes(dref, bmffFullBox("url ", 0, 1, {}));
  const BmffBytes minf = bmffContainer(
      "minf", {mediaHeader, bmffContainer("dinf", {bmffFullBox("dref", 0, 0, dref)}), makeSampleTables(track)});
  const BmffBytes mdia =
      bmffContainer("mdia", {bmffFullBox("mdhd", 0, 0, mdhd), bmffFullBox("hdlr", 0, 0, hdlr), minf});
  return bmffContainer("trak", {bmffFullBox("tkhd", 0, 1, tkhd), mdia});
}

BmffBytes makeCr3XmpBox(const std::string& packet) {
  BmffBytes p;
  putText(p, packet);
  return bmffUuidBox(kXmpUuid, p);
}

// The payload is 8 header bytes, then a PRVW box. The PRVW size counts its 8-byte header, 16 bytes
// of fields and the JPEG, hence 24 plus the JPEG size. Adding the uuid box's own 24 bytes (size,
// type and 16-byte id), the JPEG starts 24 + 8 + 24 = 56 bytes into the box, which is the value
// kCr3PreviewJpegOffset must hold.
BmffBytes makeCr3PreviewBox(const std::vector<uint8_t>& jpeg, int width, int height) {
  BmffBytes p;
  putU32BE(p, 0);
  putU32BE(p, 1);
  putU32BE(p, static_cast<uint32_t>(24 + jpeg.size()));  // the PRVW box around the JPEG
  putText(p, "PRVW");
  putU32BE(p, 0);
  putU16BE(p, 1);
  putU16BE(p, static_cast<uint32_t>(width));
  putU16BE(p, static_cast<uint32_t>(height));
  putU16BE(p, 1);
  putU32BE(p, static_cast<uint32_t>(jpeg.size()));
  putBytes(p, jpeg);
  return bmffUuidBox(kPreviewUuid, p);
}

namespace {

// Little-endian record whose 32-bit length counts its own 12-byte header (length, type, 6 zero
// bytes) as well as the payload; an 80-byte payload gives a length of 92.
void appendCtmdRecord(std::vector<uint8_t>& out, uint16_t type, const std::vector<uint8_t>& payload) {
  appendLe32(out, static_cast<uint32_t>(12 + payload.size()));
  appendLe16(out, type);
  out.insert(out.end(), {0, 0, 0, 0, 0, 0});
  out.insert(out.end(), payload.begin(), payload.end());
}

// Prefixes a TIFF block with its total length (8 plus the block) and a tag. 0x8769 is the TIFF tag
// of the EXIF directory and 0x927C that of the maker note.
std::vector<uint8_t> subBlock(uint32_t tag, const std::vector<uint8_t>& tiffBlock) {
  std::vector<uint8_t> out;
  appendLe32(out, static_cast<uint32_t>(8 + tiffBlock.size()));
  appendLe32(out, tag);
  out.insert(out.end(), tiffBlock.begin(), tiffBlock.end());
  return out;
}

}  // namespace

std::vector<uint8_t> makeCr3CtmdSample(const ForgeShot& shot, const std::vector<uint8_t>& exifBlock,
                                       const std::vector<uint8_t>& makerNoteBlock,
                                       const std::vector<uint8_t>& smallMakerNoteBlock) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Expects the EXIF form "YYYY:MM:DD HH:MM:SS". Any field sscanf cannot read stays 0.
  std::sscanf(shot.dateTime.c_str(), "%d:%d:%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  // The stamp is 12 bytes: a 16-bit zero, the 16-bit year, one byte each for month, day, hour,
  // minute, second and a zero, then another 16-bit zero. The byte casts wrap any value above 255.
  std::vector<uint8_t> stamp;
  appendLe16(stamp, 0);
  appendLe16(stamp, static_cast<uint16_t>(year));
  for (int v : {month, day, hour, minute, second, 0}) stamp.push_back(static_cast<uint8_t>(v));
  appendLe16(stamp, 0);

  // Records are written in type order 1, 7, 8, 9, and both maker-note records carry the maker-note
  // tag.
  std::vector<uint8_t> sample;
  appendCtmdRecord(sample, 1, stamp);
  appendCtmdRecord(sample, 7, subBlock(0x8769, exifBlock));
  appendCtmdRecord(sample, 8, subBlock(0x927C, makerNoteBlock));
  appendCtmdRecord(sample, 9, subBlock(0x927C, smallMakerNoteBlock));
  return sample;
}

}  // namespace forge

/*
 * Builds CR3 test files as nested ISO boxes with big-endian fields. File::build writes ftyp, then
 * one mdat holding the samples of every track, then a moov with an optional Canon uuid, an mvhd
 * and one trak per Track. Samples are laid out first so that their absolute offsets are known when
 * each sample table is written, and build keeps them in sampleOffsets. imageHeaderPayload,
 * jpegHeader and emptyTiffBlock make payloads that tests place in tracks or metadata boxes.
 */
#include "cr3_container_builder.h"

#include <algorithm>

namespace cr3test {

const uint8_t kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
const uint8_t kXmpUuid[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa9, 0x42, 0xe8,
                              0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};
const uint8_t kPreviewUuid[16] = {0xea, 0xf4, 0x2b, 0x5e, 0x1c, 0x98, 0x4b, 0x88,
                                  0xb9, 0xfb, 0xb7, 0xdc, 0x40, 0x6e, 0x4d, 0x16};

Bytes imageHeaderPayload(const ImageHeader& h) {
  // Fields are written into at least 85 bytes so offset 84 always fits, then the buffer is resized
  // to payloadBytes, which may cut the header short; payloadBytes 40, for example, keeps
  // everything through frameHeaderSize and drops the extended bytes.
  Bytes b(std::max<size_t>(h.payloadBytes, 85), 0);
  b[0] = 0xFF;
  b[3] = 0x30;
  b[4] = uint8_t(h.version >> 8);
  b[5] = uint8_t(h.version);
  patch32(b, 8, h.width);
  patch32(b, 12, h.height);
  patch32(b, 16, h.tileWidth);
  patch32(b, 20, h.tileHeight);
  b[24] = h.bits;
  // planes and cfa share byte 25 as high and low nibbles, and coding and levels share byte 26; the
  // defaults give byte 25 the value 0x40.
  b[25] = uint8_t(h.planes << 4 | h.cfa);
  b[26] = uint8_t(h.coding << 4 | h.levels);
  b[27] = h.tiledFlags;
  patch32(b, 28, h.frameHeaderSize);
  if (h.extended) {
    b[32] |= 0x80;
    b[56] |= 0x40;
    b[84] = h.median;
  }
  b.resize(h.payloadBytes);
  return b;
}

Bytes jpegHeader(uint16_t width, uint16_t height) {
  // SOF0 with length 17 holds precision 8, the height, the width and three components; the scan
  // header and EOI follow with no coded data between them.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08};
  put16(b, height);
  put16(b, width);
  append(b, {0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  append(b, {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  append(b, {0xFF, 0xD9});
  return b;
}

Bytes emptyTiffBlock() {
  // Little-endian TIFF whose first IFD at offset 8 has zero entries and a zero next-IFD offset, 14
  // bytes in all.
  return {'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

namespace {

Bytes handlerBox(const char* handler) {
  // Eight zero bytes for version/flags and pre_defined, the handler type, 12 reserved bytes, then
  // a single zero as an empty name.
  Bytes p(8, 0);
  putText(p, handler);
  p.resize(p.size() + 12, 0);
  p.push_back(0);
  return box("hdlr", p);
}

Bytes sampleDescriptionBox(const Track& t) {
  Bytes entry;
  // Only CRAW entries get children: crawHeaderBytes of zeros, then CMP1, CDI1, a JPEG box and the
  // extra boxes, each only when given. Any other entry gets 16 zero bytes.
  if (std::strcmp(t.sampleEntry, "CRAW") == 0) {
    Bytes craw(t.crawHeaderBytes, 0);
    if (!t.cmp1.empty()) append(craw, box("CMP1", t.cmp1));
    if (!t.cdi1.empty()) append(craw, box("CDI1", t.cdi1));
    if (t.jpegBox) append(craw, box("JPEG", Bytes(4, 0)));
    append(craw, t.extraCrawBoxes);
    entry = box("CRAW", craw);
  } else {
    entry = box(t.sampleEntry, Bytes(16, 0));
  }
  Bytes p(4, 0);
  put32(p, 1);
  append(p, entry);
  return box("stsd", p);
}

Bytes sampleTableBox(const Track& t, const std::vector<uint32_t>& perChunk, const std::vector<uint64_t>& chunkOffsets) {
  Bytes stbl = sampleDescriptionBox(t);
  append(stbl, box("stts", Bytes(16, 0)));
  if (!t.samples.empty()) {
    if (t.writeStsc) {
      Bytes triples;
      uint32_t entries = 0;
      for (size_t c = 0; c < perChunk.size(); ++c) {
        // A triple is written only where the per-chunk count changes; perChunk {2, 2, 1} gives (1,
        // 2, 1) and (3, 1, 1), so entries is 2.
        if (c > 0 && perChunk[c] == perChunk[c - 1]) continue;
        put32(triples, uint32_t(c + 1));
        put32(triples, perChunk[c]);
        put32(triples, 1);
        ++entries;
      }
      Bytes p(4, 0);
      put32(p, entries);
      append(p, triples);
      append(stbl, box("stsc", p));
    }
    Bytes sizes(4, 0);
    // With uniformSize, one size taken from the first sample applies to all; otherwise the size
    // field is 0 and a size per sample follows.
    put32(sizes, t.uniformSize ? uint32_t(t.samples[0].size()) : 0);
    put32(sizes, uint32_t(t.samples.size()));
    if (!t.uniformSize)
      for (const Bytes& s : t.samples) put32(sizes, uint32_t(s.size()));
    append(stbl, box("stsz", sizes));
    append(stbl, box("free", Bytes(4, 0)));
    Bytes offsets(4, 0);
    put32(offsets, uint32_t(chunkOffsets.size()));
    // Chunk offsets are always written as 64-bit co64 entries.
    for (uint64_t o : chunkOffsets) put64(offsets, o);
    append(stbl, box("co64", offsets));
  }
  append(stbl, t.trailingStblBoxes);
  return box("stbl", stbl);
}

Bytes trackBox(const Track& t, const std::vector<uint32_t>& perChunk, const std::vector<uint64_t>& chunkOffsets) {
  // dref has one entry, a url box with flag 1, which marks the data as held in the same file.
  Bytes dinf = box("dinf", box("dref", boxes({Bytes{0, 0, 0, 0, 0, 0, 0, 1}, box("url ", Bytes{0, 0, 0, 1})})));
  Bytes minf = box("minf", boxes({box("vmhd", Bytes(12, 0)), dinf, sampleTableBox(t, perChunk, chunkOffsets)}));
  Bytes mdia = box("mdia", boxes({box("mdhd", Bytes(24, 0)), handlerBox(t.handler), minf}));
  return box("trak", boxes({box("tkhd", Bytes(84, 0)), mdia}));
}

}  // namespace

Bytes File::build() {
  Bytes out =
      box("ftyp", boxes({Bytes{'c', 'r', 'x', ' ', 0, 0, 0, 1}, Bytes{'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'}}));
  // mdat follows ftyp with an 8-byte header, so its payload starts at ftyp's size plus 8; every
  // offset below is absolute from there.
  const uint64_t dataStart = out.size() + 8;
  Bytes mdat;
  sampleOffsets.assign(tracks.size(), {});
  std::vector<std::vector<uint32_t>> perChunk(tracks.size());
  std::vector<std::vector<uint64_t>> chunkOffsets(tracks.size());
  for (size_t t = 0; t < tracks.size(); ++t) {
    const Track& track = tracks[t];
    // Without samplesPerChunk each sample gets its own chunk; given counts are followed until
    // samples run out, and any further counts still add chunks with no samples.
    perChunk[t] =
        track.samplesPerChunk.empty() ? std::vector<uint32_t>(track.samples.size(), 1) : track.samplesPerChunk;
    size_t sample = 0;
    for (uint32_t count : perChunk[t]) {
      chunkOffsets[t].push_back(dataStart + mdat.size());
      for (uint32_t k = 0; k < count && sample < track.samples.size(); ++k) {
        sampleOffsets[t].push_back(dataStart + mdat.size());
        append(mdat, track.samples[sample++]);
      }
    }
    // Given chunkOffsets replace the real ones in the sample table only; sampleOffsets still
    // records where the samples actually are.
    if (!track.chunkOffsets.empty()) chunkOffsets[t] = track.chunkOffsets;
  }
  append(out, box("mdat", mdat));

  Bytes moov;
  // The Canon uuid comes first in moov, and only when canonBoxes is not empty.
  if (!canonBoxes.empty()) append(moov, uuidBox(kCanonUuid, canonBoxes));
  append(moov, box("mvhd", Bytes(100, 0)));
  for (size_t t = 0; t < tracks.size(); ++t) append(moov, trackBox(tracks[t], perChunk[t], chunkOffsets[t]));
  append(moov, trailingMoovBoxes);
  append(out, box("moov", moov));
  append(out, trailingTopLevel);
  return out;
}

}  // namespace cr3test

/*
 * Parses the markers of a lossless JPEG stream up to its start of scan, expanding each Huffman
 * table, and prepares decoding: per-component tables, the two-line sample buffer, short-code
 * tables and a fresh bit reader at the entropy data. A malformed segment, too many markers,
 * impossible dimensions or a missing table 0 make it return 0 and release the tables. With
 * infoOnly, only frame and scan fields are filled. ljpeg_end releases what ljpeg_start allocated
 * and detaches the bit reader.
 */
#include <climits>
#include <cstring>
#include <vector>

#include "decoder_scratch.h"
#include "decoders/ljpeg.h"
#include "decoders/ljpeg_bit_reader.h"
#include "decoders/ljpeg_fast_table.h"
#include "sensa/sensa.h"
#include "twindle/byte_order.h"

namespace {

// Caps the segments read, so a stream without a start of scan still ends the loop.
constexpr int kMaxMarkers = 1025;
constexpr size_t kSegmentBuffer = 0x10000;
constexpr size_t kMinFramePayload = 8;  // precision, lines, samples, components, first component's id and sampling

// Huffman table ids a lossless scan may use: 0..3, or 0x10..0x13 in AC numbering.
bool isTableId(unsigned c) {
  // Mask 0xEC leaves only bits 0, 1 and 4 free, so exactly 0..3 and 0x10..0x13 pass.
  return (c & 0xEC) == 0;
}

// jpegHuff entries only alias the owned tables, so only jpegFree entries are freed.
void releaseTables(Sensa& lib, jhead* jh) {
  for (uint16_t*& table : jh->jpegFree) {
    lib.free(table);
    table = nullptr;
  }
  for (uint16_t*& table : jh->jpegHuff) table = nullptr;
  lib.free(jh->jpegRow);
  jh->jpegRow = nullptr;
  lib.free(jh->jpegFast);
  jh->jpegFast = nullptr;
}

}  // namespace

// Expands a table into 2^longest entries indexed by the next longest bits. Each code of length len
// fills 2^(longest-len) consecutive entries with len<<8 | symbol, and entry 0 holds longest. The
// cursor enters one past the id and leaves after the symbols.
uint16_t* Sensa::make_decoder_ref(const unsigned char** cursor) {
  const unsigned char* counts = *cursor - 1;  // counts[len] for len 1..16
  *cursor += 16;
  int longest = 16;
  while (longest > 0 && !counts[longest]) --longest;
  // An empty table, or one whose codes need more room than the code space
  // holds, is not a Huffman table.
  uint64_t filled = 0;
  // Code-space check scaled to longest: with longest 2 and counts 1, 2, the codes fill 2+2 = 4 of
  // 4 slots; a third length-2 code would need 5 and is rejected.
  for (int len = 1; len <= longest; ++len) filled += uint64_t(counts[len]) << (longest - len);
  if (longest == 0 || filled > (uint64_t(1) << longest)) return nullptr;

  const size_t entries = size_t(1) << longest;
  uint16_t* table = static_cast<uint16_t*>(calloc(1 + entries, sizeof(uint16_t)));
  table[0] = uint16_t(longest);
  size_t next = 1;
  for (int len = 1; len <= longest; ++len) {
    for (int i = 0; i < counts[len]; ++i, ++*cursor) {
      const uint16_t entry = uint16_t(len << 8 | **cursor);
      for (size_t j = 0; j < (size_t(1) << (longest - len)); ++j) table[next++] = entry;
    }
  }
  return table;
}

int Sensa::ljpeg_start(jhead* jh, int infoOnly) {
  std::memset(jh, 0, sizeof *jh);
  jh->jpegRestart = INT_MAX;
  if (!inputStream) return 0;
  // Skips the first byte and requires the second to be 0xD8.
  inputStream->get_char();
  if (inputStream->get_char() != 0xD8) return 0;

  std::vector<unsigned char> segment(kSegmentBuffer);
  unsigned char* data = segment.data();
  unsigned marker = 0;
  bool headerUsable = true;
  for (int markers = 0; headerUsable && marker != 0xFFDA; ++markers) {
    unsigned char head[4];
    if (markers >= kMaxMarkers || inputStream->read(head, 1, 4) != 4) {
      headerUsable = false;
      break;
    }
    marker = twindle::loadBe16(head);
    const unsigned length = twindle::loadBe16(head + 2);
    // A marker word needs 0xFF in its high byte and a nonzero low byte; the length includes its
    // own two bytes.
    if (marker <= 0xFF00 || length < 2) {
      headerUsable = false;
      break;
    }
    const size_t payload = length - 2;
    if (payload && size_t(inputStream->read(data, 1, payload)) != payload) {
      headerUsable = false;
      break;
    }
    // Zeroing the rest keeps the fixed-offset reads below inside the buffer, reading 0 for short
    // segments.
    std::memset(data + payload, 0, kSegmentBuffer - payload);
    switch (marker) {
      case 0xFFC3:
      case 0xFFC1:
      case 0xFFC0:
        if (payload < kMinFramePayload) {
          headerUsable = false;
          break;
        }
        // The first component's sampling byte gives the reduced-size code, h*v - 1 masked to 0..3:
        // 2x1 gives 1 and 2x2 gives 3.
        if (marker == 0xFFC3) jh->jpegSraw = ((data[7] >> 4) * (data[7] & 15) - 1) & 3;
        jh->jpegAlgo = int(marker & 0xFF);
        jh->jpegBits = data[0];
        jh->jpegHigh = int(twindle::loadBe16(data + 1));
        jh->jpegWide = int(twindle::loadBe16(data + 3));
        jh->jpegClrs = data[5] + jh->jpegSraw;
        if (payload == 9 && !dngVersion) inputStream->get_char();
        break;
      case 0xFFC4:
        if (infoOnly) break;
        // A segment may hold several tables; parsing stops at the first byte that is not a valid
        // id.
        for (const unsigned char* p = data; p < data + payload && isTableId(*p);) {
          const unsigned id = *p++;
          // The 16 code counts and the symbols they announce must lie inside the segment.
          if (data + payload - p < 16) {
            headerUsable = false;
            break;
          }
          size_t symbols = 0;
          for (int i = 0; i < 16; ++i) symbols += p[i];
          if (size_t(data + payload - p) < 16 + symbols) {
            headerUsable = false;
            break;
          }
          uint16_t* table = make_decoder_ref(&p);
          if (!table) {
            headerUsable = false;
            break;
          }
          // A later table with the same id frees and replaces the earlier one.
          free(jh->jpegFree[id]);
          jh->jpegHuff[id] = jh->jpegFree[id] = table;
        }
        break;
      case 0xFFDA: {
        const size_t components = data[0];
        if (payload < 4 + 2 * components) {
          headerUsable = false;
          break;
        }
        // The predictor follows the component list, and the low nibble of the last byte, the point
        // transform, is taken off the precision.
        jh->jpegPsv = data[1 + 2 * components];
        jh->jpegBits -= data[3 + 2 * components] & 15;
        break;
      }
      case 0xFFDB:
        for (int i = 0; i < 64; ++i) jh->jpegQuant[i] = uint16_t(twindle::loadBe16(data + 2 * i + 1));
        break;
      case 0xFFDD:
        // An interval of 0 makes ljpeg_row never restart.
        jh->jpegRestart = int(twindle::loadBe16(data));
        break;
      default:
        break;
    }
  }

  if (headerUsable && (jh->jpegBits > 16 || jh->jpegBits == 0 || jh->jpegClrs > 6 || jh->jpegClrs == 0 ||
                       jh->jpegHigh == 0 || jh->jpegWide == 0))
    headerUsable = false;
  // infoOnly succeeds before the table check, since tables were skipped.
  if (headerUsable && infoOnly) return 1;
  if (headerUsable && !jh->jpegHuff[0]) headerUsable = false;
  if (!headerUsable) {
    releaseTables(*this, jh);
    return 0;
  }

  // Missing ids take the table before them, so once id 0 exists every component has one.
  for (int c = 1; c < 20; ++c)
    if (!jh->jpegHuff[c]) jh->jpegHuff[c] = jh->jpegHuff[c - 1];
  // In reduced-size frames, components 0..sraw use table 0 and the later ones the earlier table 1.
  if (jh->jpegSraw) {
    for (int c = 0; c < 4; ++c) jh->jpegHuff[2 + c] = jh->jpegHuff[1];
    for (int c = 0; c < jh->jpegSraw; ++c) jh->jpegHuff[1 + c] = jh->jpegHuff[0];
  }
  const size_t lineSamples = size_t(jh->jpegWide) * size_t(jh->jpegClrs);
  jh->jpegRow = static_cast<uint16_t*>(calloc(lineSamples, 16));
  jh->jpegFast = static_cast<uint32_t*>(malloc(size_t(jh->jpegClrs) * kLjpegFastEntries * sizeof(uint32_t)));
  // Components sharing a decoding table share one short-code table; each distinct table fills its
  // own slot of kLjpegFastEntries.
  for (int c = 0; c < jh->jpegClrs; ++c) {
    int same = 0;
    while (same < c && jh->jpegHuff[same] != jh->jpegHuff[c]) ++same;
    if (same < c) {
      jh->jpegFastTable[c] = jh->jpegFastTable[same];
      jh->jpegFastBits[c] = jh->jpegFastBits[same];
    } else {
      uint32_t* entries = jh->jpegFast + c * kLjpegFastEntries;
      jh->jpegFastBits[c] = ljpeg_fast::build(entries, jh->jpegHuff[c], dngVersion);
      jh->jpegFastTable[c] = entries;
    }
  }

  // The entropy data starts here; bytes read ahead for an earlier stream are stale.
  sensa_decoder_scratch_t& bits = *decoderScratch;
  // Base -1 makes the next load attach at the stream's current position, the start of the entropy
  // data.
  if (bits.windowBase >= 0) {
    bits.windowBase = -1;
    bits.windowFill = 0;
  }
  bits.byteStuffing = 1;
  return 1;
}

// detach seeks the stream to where a byte-at-a-time reader would stand, so readers after the scan
// continue from there.
void Sensa::ljpeg_end(jhead* jh) {
  releaseTables(*this, jh);
  ljpeg_bits::detach(*this, *decoderScratch);
}

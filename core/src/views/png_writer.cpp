/*
 * Builds a PNG in memory chunk by chunk: signature, IHDR, PLTE, an optional pHYs, the text chunks,
 * then IDAT chunks and IEND. The IDAT chunks carry the filter-prefixed rows, compressed in one
 * zlib call and then split. Compression uses a window only as large as the data needs and patches
 * the zlib header to match. Each text picks tEXt, zTXt or iTXt from its characters and length. A
 * bad picture, palette or keyword throws before any bytes are returned.
 */
#include "views/png_writer.h"

#include "views/utf8_text.h"

#include <twindle/byte_order.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace twindle {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kIdatBytes = 8192;  // libpng's default compression buffer
constexpr size_t kNoWindowTrim = 16384;
// Texts shorter than this (in UTF-16 units) are not worth compressing.
constexpr size_t kCompressedTextLength = 40;

// Appends the length, type, data and a CRC that covers the type and data but not the length; size
// must fit the 32-bit length field.
void appendChunk(std::vector<uint8_t>& file, const char type[4], const uint8_t* data, size_t size) {
  uint8_t word[4];
  storeBe32(word, uint32_t(size));
  file.insert(file.end(), word, word + 4);
  const size_t typeAt = file.size();
  file.insert(file.end(), type, type + 4);
  if (size > 0) file.insert(file.end(), data, data + size);
  // The CRC starts from the index recorded before inserting, because the inserts may have moved
  // the vector's storage.
  storeBe32(word, uint32_t(crc32(0L, &file[typeAt], uInt(size + 4))));
  file.insert(file.end(), word, word + 4);
}

void appendChunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& data) {
  appendChunk(file, type, data.data(), data.size());
}

// The smallest window that still reaches back over all of `size` bytes, as
// libpng asks of zlib for short streams.
int windowBitsFor(size_t size) {
  int bits = 15;
  if (size <= kNoWindowTrim) {
    // Halves the window while size + 262 still fits in half of it. For 1000 bytes the bits fall
    // from 15 to 11, a 2048-byte window, and stop there because 1262 > 1024.
    for (size_t half = size_t(1) << (bits - 1); size + 262 <= half; half >>= 1) --bits;
  }
  return bits;
}

// States in the zlib header the smallest window that covers a stream of `size`
// bytes, which zlib itself cannot go below 512 bytes.
void trimWindowInHeader(uint8_t* header, size_t size) {
  if (size > kNoWindowTrim) return;
  unsigned cmf = header[0];
  // The header is left alone unless it declares deflate with a window of at most 32 KiB.
  if ((cmf & 0x0F) != 8 || (cmf & 0xF0) > 0x70) return;
  unsigned info = cmf >> 4;
  // Here half is half the declared window, for example 16384 for info 7. The loop lowers info
  // while the stream still fits in the next half, stopping at info 0, a 256-byte window. A
  // 100-byte stream declared with a 512-byte window (info 1) ends at info 0.
  size_t half = size_t(1) << (info + 7);
  if (size > half) return;
  do {
    half >>= 1;
    --info;
  } while (info > 0 && size <= half);
  cmf = (cmf & 0x0F) | (info << 4);
  unsigned flags = header[1] & 0xE0;
  // Recomputes FCHECK so that CMF * 256 + FLG is a multiple of 31, while keeping the FLEVEL and
  // FDICT bits.
  flags += 0x1F - ((cmf << 8) + flags) % 0x1F;
  header[0] = uint8_t(cmf);
  header[1] = uint8_t(flags);
}

std::vector<uint8_t> deflateAll(const uint8_t* data, size_t size, int level) {
  z_stream stream{};
  const int started = deflateInit2(&stream, level, Z_DEFLATED, windowBitsFor(size), 8, Z_DEFAULT_STRATEGY);
  if (started == Z_MEM_ERROR) throw std::bad_alloc();
  if (started != Z_OK) throw std::invalid_argument("bad compression level");
  // The buffer is sized by deflateBound so that a single Z_FINISH call can produce the whole
  // stream.
  std::vector<uint8_t> out(deflateBound(&stream, uLong(size)));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = uInt(size);
  stream.next_out = out.data();
  stream.avail_out = uInt(out.size());
  const int finished = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  // The stream's memory is released before a failed result throws.
  deflateEnd(&stream);
  if (finished != Z_STREAM_END) throw std::runtime_error("zlib could not compress");
  trimWindowInHeader(out.data(), size);
  return out;
}

struct TextScan {
  size_t utf16Length = 0;
  bool latin1 = true;  // every character printable Latin-1, or a line break
  // Each character cut to its low byte; this is used only when latin1 holds.
  std::string asLatin1;
};

TextScan scanText(const std::string& utf8) {
  TextScan scan;
  for (const char32_t c : utf8Characters(utf8)) {
    // Characters past U+FFFF count twice, as UTF-16 surrogate pairs do, so the compression
    // threshold is measured in UTF-16 units.
    scan.utf16Length += c > 0xFFFF ? 2 : 1;
    // Control characters other than line feed, C1 controls and anything past U+00FF rule out tEXt
    // and zTXt.
    if (c > 0xFF || (c < 0x20 && c != '\n') || (c > 0x7E && c < 0xA0)) scan.latin1 = false;
    scan.asLatin1.push_back(char(c));
  }
  return scan;
}

// tEXt or zTXt when the text is Latin-1, iTXt in UTF-8 otherwise; compressed
// unless short.
void appendText(std::vector<uint8_t>& file, const PngText& entry) {
  const std::string& keyword = entry.keyword;
  const bool keywordValid =
      !keyword.empty() && keyword.size() <= 79 && std::all_of(keyword.begin(), keyword.end(), [](char ch) {
        const auto c = uint8_t(ch);
        return (c >= 0x20 && c <= 0x7E) || c >= 0xA1;
      });
  if (!keywordValid) throw std::invalid_argument("bad PNG text keyword");
  const TextScan scan = scanText(entry.text);
  const bool compressed = scan.utf16Length >= kCompressedTextLength;
  // The text is the Latin-1 bytes for tEXt or zTXt, or the original UTF-8 for iTXt.
  const std::string& text = scan.latin1 ? scan.asLatin1 : entry.text;
  const auto* textBytes = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> body(keyword.begin(), keyword.end());
  body.push_back(0);
  if (!scan.latin1) {
    static const char kLanguage[] = "UTF-8";
    // The iTXt layout is keyword, NUL, compression flag, method, language tag with its NUL,
    // translated keyword, NUL, then the text.
    body.push_back(compressed ? 1 : 0);
    body.push_back(0);  // deflate
    // sizeof counts the literal's terminator, which ends the language tag.
    body.insert(body.end(), kLanguage, kLanguage + sizeof kLanguage);
    body.insert(body.end(), keyword.begin(), keyword.end());  // the translated keyword
    body.push_back(0);
  } else if (compressed) {
    body.push_back(0);  // deflate
  }
  if (compressed) {
    const std::vector<uint8_t> packed = deflateAll(textBytes, text.size(), Z_DEFAULT_COMPRESSION);
    body.insert(body.end(), packed.begin(), packed.end());
  } else {
    body.insert(body.end(), textBytes, textBytes + text.size());
  }
  // A 50-character ASCII text becomes zTXt, a 10-character one tEXt, and any text containing a
  // character past U+00FF becomes iTXt.
  appendChunk(file, !scan.latin1 ? "iTXt" : compressed ? "zTXt" : "tEXt", body);
}

}  // namespace

std::vector<uint8_t> encodeIndexedPng(const IndexedPicture& picture, const PngSettings& settings) {
  const int width = picture.width, height = picture.height;
  // The rows and their filter bytes go to zlib in one call.
  constexpr uint64_t kMaxRowBytes = uint64_t(1) << 30;
  // Caps the filtered rows, width + 1 bytes each, at 2^30 bytes so that their size fits the single
  // deflate call's uInt input count.
  if (width <= 0 || height <= 0 || (uint64_t(width) + 1) * uint64_t(height) > kMaxRowBytes ||
      picture.indices.size() != size_t(width) * size_t(height))
    throw std::invalid_argument("bad picture size");
  if (picture.palette.empty() || picture.palette.size() > 256) throw std::invalid_argument("bad palette");
  // Every index must name a palette entry: with a 16-colour palette any byte of 16 or more is
  // rejected.
  const auto beyond = std::find_if(picture.indices.begin(), picture.indices.end(),
                                   [&](uint8_t index) { return index >= picture.palette.size(); });
  if (beyond != picture.indices.end()) throw std::invalid_argument("pixel beyond the palette");

  std::vector<uint8_t> file(kSignature, kSignature + sizeof kSignature);
  uint8_t header[13];
  storeBe32(header, uint32_t(width));
  storeBe32(header + 4, uint32_t(height));
  header[8] = 8;   // bits per index
  header[9] = 3;   // palette
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering
  header[12] = 0;  // not interlaced
  appendChunk(file, "IHDR", header, sizeof header);

  std::vector<uint8_t> palette;
  for (const auto& colour : picture.palette) palette.insert(palette.end(), colour.begin(), colour.end());
  appendChunk(file, "PLTE", palette);

  if (settings.pixelsPerMetre > 0) {
    uint8_t resolution[9];
    // The same density is written both ways, so pixels are square.
    storeBe32(resolution, settings.pixelsPerMetre);
    storeBe32(resolution + 4, settings.pixelsPerMetre);
    resolution[8] = 1;  // per metre
    appendChunk(file, "pHYs", resolution, sizeof resolution);
  }
  for (const PngText& text : settings.texts) appendText(file, text);

  // Each row behind its filter byte, 0: no filter, as palette pictures compress best.
  std::vector<uint8_t> rows(size_t(width + 1) * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &rows[size_t(y) * (width + 1)];
    row[0] = 0;
    std::copy_n(&picture.indices[size_t(y) * width], width, row + 1);
  }
  const std::vector<uint8_t> pixels = deflateAll(rows.data(), rows.size(), settings.level);
  // Frees the uncompressed rows before the chunks are appended, so they are not held alongside the
  // compressed copy and the growing file.
  rows = {};
  // Compressed data is cut into IDAT chunks of 8192 bytes, the last one shorter: 20000 bytes
  // become 8192, 8192 and 3616.
  for (size_t at = 0; at < pixels.size(); at += kIdatBytes)
    appendChunk(file, "IDAT", pixels.data() + at, std::min(kIdatBytes, pixels.size() - at));
  appendChunk(file, "IEND", nullptr, 0);
  return file;
}

}  // namespace twindle

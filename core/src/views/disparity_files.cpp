/*
 * Writes the disparity and confidence planes as float TIFFs whose ImageDescription is one line of
 * JSON. Both descriptions start from gridFields, add their own content fields, and go through
 * jsonObject, which sorts the fields by key; jsonString keeps text 7-bit ASCII and jsonNumber
 * writes the numbers.
 */
#include "views/disparity_files.h"

#include "views/float_tiff.h"
#include "views/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace {

const char kSign[] =
    "positive when a feature of view A (frame 2) at column x appears in view B (frame 1 - frame 2) at column x + d";

// A JSON string in 7-bit ASCII: every character past it written as \u escapes
// of its UTF-16 units, as TIFF ASCII text must be.
std::string jsonString(const std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  const auto escape = [](std::string& out, unsigned unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
  };
  std::string out = "\"";
  for (const char32_t c : twindle::utf8Characters(utf8)) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Controls without a short escape and non-ASCII characters up to 0xFFFF take one escape;
        // DEL (0x7F) is 7-bit and passes as is.
        if (c < 0x20 || (c >= 0x80 && c <= 0xFFFF)) {
          escape(out, unsigned(c));
        } else if (c > 0xFFFF) {
          escape(out, unsigned(0xD800 + ((c - 0x10000) >> 10)));
          escape(out, unsigned(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
          out += char(c);
        }
    }
  }
  return out + '"';
}

// A number as JSON writers commonly give it: whole numbers in full, others in
// their shortest exact digits, with an exponent only when very large or small.
std::string jsonNumber(double value) {
  // JSON has no NaN or infinity, so those become null.
  if (!std::isfinite(value)) return "null";
  // Also turns -0 into "0"; otherwise it would come out as "-0".
  if (value == 0) return "0";
  char buffer[32];
  // Without a precision, scientific to_chars gives the shortest digits that read back exactly: 0.1
  // gives 1e-01.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  // "-d.ddde+XX": the sign, the digits and the exponent.
  std::string scientific(buffer, end);
  const bool negative = scientific[0] == '-';
  const size_t e = scientific.find('e');
  std::string digits = scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(scientific.substr(e + 1));
  const int count = int(digits.size());

  // Integral values below 2^64 come out in full: 1e15 as 1 and fifteen zeros.
  const bool whole = std::abs(value) < 18446744073709551616.0 && std::trunc(value) == value;
  std::string text = negative ? "-" : "";
  // Only non-whole values take an exponent, of at least two digits; exponent >= count holds here
  // only from 2^64 up: 1.5e-5 gives 1.5e-05, 1e20 gives 1e+20.
  if (!whole && (exponent < -4 || exponent >= count)) {
    text += digits[0];
    if (count > 1) text += '.' + digits.substr(1);
    const int magnitude = std::abs(exponent);
    text += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) text += '0';
    return text + std::to_string(magnitude);
  }
  // Exponents -4 to -1: 0.00123 has digits 123 and exponent -3, so two zeros follow the point.
  if (exponent < 0) return text + "0." + std::string(size_t(-exponent - 1), '0') + digits;
  // Digits all before the point, padded with zeros: 1500 has digits 15, exponent 3, so two zeros.
  if (exponent + 1 >= count) return text + digits + std::string(size_t(exponent + 1 - count), '0');
  // The point falls inside the digits: 12.5 has digits 125 and exponent 1, giving 12.5.
  return text + digits.substr(0, size_t(exponent + 1)) + '.' + digits.substr(size_t(exponent + 1));
}

// A JSON object of already written values, its keys in order as JSON documents
// usually keep them.
using JsonFields = std::vector<std::pair<std::string, std::string>>;

std::string jsonObject(JsonFields fields) {
  // Sorting orders keys by byte value, so fNumber precedes focalLengthMm; a duplicate key would be
  // written twice.
  std::sort(fields.begin(), fields.end());
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (out.size() > 1) out += ',';
    // Only the key is escaped; the value is already JSON text and goes in as is.
    out += jsonString(key) + ':' + value;
  }
  return out + '}';
}

// What both files share: the grid, where it lies and what it was measured from.
JsonFields gridFields(const TWD_DisparityFileInfo& info, int width, int height) {
  JsonFields fields{
      {"sign", jsonString(kSign)},
      {"gridStep", "2"},
      {"grid", jsonString("one sample per 2 x 2 CFA quad of the DNG default crop, sensor orientation (EXIF "
                          "orientation not applied)")},
      // Raw-sensor column (x) and row (y) of the first quad's top left site.
      {"cropOrigin", jsonObject({{"x", std::to_string(info.cropLeft)}, {"y", std::to_string(info.cropTop)}})},
      {"width", std::to_string(width)},
      {"height", std::to_string(height)},
      {"source", jsonString(info.sourceName)},
  };
  // Unknown values (0) leave their key out instead of writing 0.
  if (info.fNumber > 0) fields.emplace_back("fNumber", jsonNumber(info.fNumber));
  if (info.focalLength > 0) fields.emplace_back("focalLengthMm", jsonNumber(info.focalLength));
  return fields;
}

}  // namespace

std::string disparityDescription(const TWD_DisparityFileInfo& info, int width, int height) {
  JsonFields fields = gridFields(info, width, height);
  // Append order does not matter: jsonObject sorts the merged list.
  fields.insert(fields.end(), {{"content", jsonString("defocus disparity between the Dual Pixel views")},
                               {"units", jsonString("full-resolution raw-sensor pixels")},
                               {"noValue", "0"},
                               {"searched", jsonNumber(info.maxDisparity)}});
  return jsonObject(std::move(fields));
}

std::string confidenceDescription(const TWD_DisparityFileInfo& info, int width, int height) {
  JsonFields fields = gridFields(info, width, height);
  fields.insert(fields.end(), {{"content", jsonString("confidence of the disparity map beside it")},
                               {"units", jsonString("none, 0 to 1")},
                               {"zero", jsonString("the disparity means nothing: no horizontal texture, clipped "
                                                   "sites or the frame's borders")}});
  return jsonObject(std::move(fields));
}

bool writeDisparityTiff(const std::string& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                        std::string* error) {
  // measureDisparity sizes the plane to width × height floats, matching the dimensions passed with
  // it.
  return writeFloatTiff(path, map.width, map.height, map.disparity.data(),
                        disparityDescription(info, map.width, map.height), error);
}

bool writeConfidenceTiff(const std::string& path, const twindle::DisparityMap& map, const TWD_DisparityFileInfo& info,
                         std::string* error) {
  return writeFloatTiff(path, map.width, map.height, map.confidence.data(),
                        confidenceDescription(info, map.width, map.height), error);
}

/*
 * Builds, by hand, the JSON text sensa-dump prints for a file from the fields of an opened Sensa
 * object. describeOpenedFile writes one key per line and leaves the object open after its last
 * key. The caller can then append describeError's keys or just the closing brace. Numbers go
 * through two number overloads, and strings through jsonString, which escapes byte by byte.
 */
#include "info_json.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "sensa/sensa.h"

namespace {

std::string number(double value) {
  // NaN and infinities become null, since JSON has no literal for them. Finite values keep up to 9
  // significant digits.
  if (!std::isfinite(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

std::string number(long long value) {
  return std::to_string(value);
}

// T selects the number overload, so long long arrays print as integers and double arrays through
// %.9g.
template <typename T>
std::string array(const T* values, int count) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += number(values[i]);
  }
  return out + "]";
}

std::string crop(const sensa_inset_crop_t& c) {
  return "{\"left\": " + number((long long)c.left) + ", \"top\": " + number((long long)c.top) +
         ", \"width\": " + number((long long)c.width) + ", \"height\": " + number((long long)c.height) + "}";
}

}  // namespace

std::string jsonString(const char* text) {
  std::string out = "\"";
  // text must not be null; it is read up to its terminating NUL.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p == '"' || *p == '\\') {
      out += '\\';
      out += char(*p);
    } else if (*p < 0x20 || *p >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", *p);
      out += escaped;
    } else {
      out += char(*p);
    }
  }
  return out + "\"";
}

std::string describeOpenedFile(Sensa& lib) {
  sensa_decoder_info_t decoder{};
  // The name is empty when get_decoder_info fails or gives no name.
  const char* decoderName = lib.get_decoder_info(&decoder) == 0 && decoder.decoderName ? decoder.decoderName : "";
  long long cblack[4], channelBlack[4];
  double asShot[4];
  // The values are copied into long long and double arrays so array() formats them with the
  // matching number overload.
  for (int c = 0; c < 4; ++c) {
    cblack[c] = lib.cblack[c];
    channelBlack[c] = lib.canonChannelBlack[c];
    asShot[c] = lib.asShotMultipliers[c];
  }
  std::string out = "{\n";
  // Every field ends with ",\n", which is why the last key is appended separately below.
  auto field = [&out](const char* key, const std::string& value) {
    out += "  \"";
    out += key;
    out += "\": " + value + ",\n";
  };
  field("make", jsonString(lib.make));
  field("model", jsonString(lib.model));
  field("bodySerial", jsonString(lib.bodySerial));
  field("rawCount", number((long long)lib.rawCount));
  field("rawWidth", number((long long)lib.rawWidth));
  field("rawHeight", number((long long)lib.rawHeight));
  field("width", number((long long)lib.width));
  field("height", number((long long)lib.height));
  field("topMargin", number((long long)lib.topMargin));
  field("leftMargin", number((long long)lib.leftMargin));
  field("flip", number((long long)lib.flip));
  field("filters", number((long long)lib.filters));
  field("cblack", array(cblack, 4));
  field("black", number((long long)lib.black));
  field("maximum", number((long long)lib.maximum));
  field("canonSpecularWhite", number((long long)lib.canonSpecularWhite));
  field("canonNormalWhite", number((long long)lib.canonNormalWhite));
  field("canonMeanBlack", number((long long)lib.canonMeanBlack));
  field("canonChannelBlack", array(channelBlack, 4));
  field("asShotMultipliers", array(asShot, 4));
  field("isoSpeed", number(double(lib.isoSpeed)));
  field("shutter", number(double(lib.shutter)));
  field("aperture", number(double(lib.aperture)));
  field("timestamp", number((long long)lib.timestamp));
  field("decoderName", jsonString(decoderName));
  field("insetCrops", "[" + crop(lib.insetCrops[0]) + ", " + crop(lib.insetCrops[1]) + "]");
  field("thumbFormat", number((long long)lib.thumbFormat));
  // This line has no trailing comma or newline; the caller adds either ",\n" and error keys or
  // "\n}".
  out += "  \"thumbLength\": " + number((long long)lib.thumbLength);
  return out;
}

std::string describeError(const char* key, int code) {
  // Writes "<key>" with the code and "<key>Text" with sensa_strerror's message, also without a
  // trailing comma.
  return std::string("  \"") + key + "\": " + std::to_string(code) + ",\n  \"" + key +
         "Text\": " + jsonString(sensa_strerror(code));
}

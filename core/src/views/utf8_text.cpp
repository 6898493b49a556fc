#include "views/utf8_text.h"

#include <cstdint>

namespace twindle {

std::u32string utf8Characters(const std::string& text) {
  std::u32string characters;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    char32_t c = s[i];
    size_t length = 1;
    char32_t least = 0;
    if (c >= 0xF0) {
      length = 4, c &= 0x07, least = 0x10000;
    } else if (c >= 0xE0) {
      length = 3, c &= 0x0F, least = 0x800;
    } else if (c >= 0xC0) {
      length = 2, c &= 0x1F, least = 0x80;
    } else if (c >= 0x80) {
      length = 0;  // a continuation byte where a character should start
    }
    bool valid = length > 0 && i + length <= n;
    for (size_t k = 1; valid && k < length; ++k) {
      valid = (s[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters either.
    if (!valid || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      c = 0xFFFD;
      length = 1;
    }
    characters.push_back(c);
    i += length;
  }
  return characters;
}

}  // namespace twindle

#pragma once

// Reading UTF-8 text character by character, for the writers whose formats
// escape or re-encode what is not plain ASCII.

#include <string>

namespace twindle {

// The characters of `text`; each byte that starts no valid sequence stands for
// one U+FFFD.
std::u32string utf8Characters(const std::string& text);

}  // namespace twindle

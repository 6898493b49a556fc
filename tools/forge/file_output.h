#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace forge {

// Writes `bytes` to `path` through a temporary file renamed at the end, so a
// failed write never leaves a file that looks complete. Throws std::runtime_error.
void writeFileAtomically(const std::string& path, const uint8_t* bytes, size_t size);

inline void writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  writeFileAtomically(path, bytes.data(), bytes.size());
}

// The whole file. Throws std::runtime_error when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);

}  // namespace forge

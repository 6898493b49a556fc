/*
 * Writes a byte buffer to a temporary file named after the target plus ".part", then renames that
 * file to the target only once the stream reports success. Reads a whole file into memory after
 * finding its size by seeking to the end.
 */
#include "file_output.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace forge {

void writeFileAtomically(const std::string& path, const uint8_t* bytes, size_t size) {
  const std::string temporary = path + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + temporary);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.flush();
    // A failed write or flush closes the stream first, so the partial temporary can be removed
    // before the exception is thrown.
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot rename " + temporary + " to " + path);
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("cannot size " + path);
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace forge

/*
 * Writes a Sensa object's unpacked raw frame as a PGM one row at a time. The output goes under a
 * .partial name that is renamed over the target only after every write and the close succeed.
 */
#include "pgm_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sensa/sensa.h"

bool writeRawFramePgm(const Sensa& lib, const std::string& path, std::string& error) {
  if (!lib.rawImage) {
    error = "no raw frame in memory";
    return false;
  }
  // Written under a temporary name so that a failed run leaves no partial file.
  const std::string partial = path + ".partial";
  std::FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    error = partial + ": " + std::strerror(errno);
    return false;
  }
  std::fprintf(file, "P5\n%u %u\n65535\n", unsigned(lib.rawWidth), unsigned(lib.rawHeight));
  std::vector<unsigned char> line(size_t(lib.rawWidth) * 2);
  bool written = true;
  for (unsigned row = 0; row < lib.rawHeight && written; ++row) {
    // rawPitch is in bytes and may exceed rawWidth*2, so rows are located by pitch/2 samples,
    // while each output row holds exactly rawWidth samples.
    const uint16_t* samples = lib.rawImage + size_t(row) * (lib.rawPitch / 2);
    for (unsigned col = 0; col < lib.rawWidth; ++col) {
      line[2 * col] = uint8_t(samples[col] >> 8);
      line[2 * col + 1] = uint8_t(samples[col]);
    }
    written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  }
  // A failed close also fails the write, even when every fwrite succeeded.
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(partial.c_str(), path.c_str()) != 0) {
    // The partial file is removed on every failure after it was opened.
    error = path + ": " + std::strerror(errno);
    std::remove(partial.c_str());
    return false;
  }
  return true;
}

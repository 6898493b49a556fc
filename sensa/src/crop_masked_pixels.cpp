#include <algorithm>
#include <cstring>

#include "decoders/decoder_table.h"
#include "sensa/sensa.h"

// Black levels measured on the optically masked borders of the decoded frame.
void Sensa::crop_masked_pixels() {
  enum { kTop, kLeft, kBottom, kRight };
  int32_t(*mask)[4] = maskAreas;

  // Without rectangles from the maker note, the Canon decoders measure the
  // left border from column 2 to leftMargin - 2 and the right border from
  // two columns past the visible area to the frame's edge, over the visible rows.
  const sensa_decoder_entry_t* decoder = findDecoder(rawDecoder);
  if (mask[0][kRight] <= 0 && decoder && decoder->measuresBorders) {
    mask[0][kLeft] = mask[1][kLeft] += 2;
    mask[0][kRight] -= 2;
    mask[0][kTop] = mask[1][kTop] = topMargin;
    mask[0][kBottom] = mask[1][kBottom] = topMargin + height;
    mask[0][kRight] += leftMargin;
    mask[1][kLeft] += leftMargin + width;
    mask[1][kRight] += rawWidth;
  }

  uint64_t sum[4] = {}, count[4] = {}, zeros = 0;
  const size_t pitch = rawPitch / 2;
  for (int m = 0; m < 8; ++m) {
    const int rowEnd = std::min<int>(mask[m][kBottom], rawHeight);
    const int colEnd = std::min<int>(mask[m][kRight], rawWidth);
    for (int row = std::max(mask[m][kTop], 0); row < rowEnd; ++row) {
      for (int col = std::max(mask[m][kLeft], 0); col < colEnd; ++col) {
        const unsigned sample = rawImage[size_t(row) * pitch + size_t(col)];
        const int c = int(filters >> ((((row * 2) & 14) | (col & 1)) * 2) & 3);
        sum[c] += sample;
        ++count[c];
        zeros += sample == 0;
      }
    }
  }
  // Mostly empty borders say nothing about the black level.
  if (zeros < count[0] && count[1] && count[2] && count[3]) {
    for (int c = 0; c < 4; ++c) cblack[c] = unsigned(sum[c] / count[c]);
    cblack[4] = cblack[5] = cblack[6] = 0;
    black = 0;
  }
}

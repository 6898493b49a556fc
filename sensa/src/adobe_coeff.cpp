/*
 * Looks up camera levels and a colour matrix for a maker index and model name in the colour matrix
 * table, then applies them to the object's colour record. The first row whose maker matches and
 * whose prefix starts the model name (ignoring case) is used. For non-DNG files that row may set
 * `black` and `maximum`. A row with a non-zero matrix fills `camXyz`, and unless `internalOnly` is
 * set, `rgbCam` is derived from it through sRGB, row normalisation and a pseudo-inverse.
 */
#include <strings.h>

#include <cstring>

#include "colour_matrix_table.h"
#include "sensa/sensa.h"

namespace {
// Linear sRGB (D65) -> XYZ.
constexpr double kXyzRgb[3][3] = {
    {0.4124564, 0.3575761, 0.1804375}, {0.2126729, 0.7151522, 0.0721750}, {0.0193339, 0.1191920, 0.9503041}};

// A matrix of all zeros means the row carries only levels.
bool hasMatrix(const colour_matrix_row_t& row) {
  for (short v : row.tableMatrix)
    if (v) return true;
  return false;
}

// out = (A^T A)^-1 A^T for a colors x 3 matrix A; out is 3 x colors.
void pseudoInverse(const double a[4][3], int colors, double out[3][4]) {
  // `ata` holds the normal matrix AᵀA.
  double ata[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < colors; ++k) ata[i][j] += a[k][i] * a[k][j];
  const double det = ata[0][0] * (ata[1][1] * ata[2][2] - ata[1][2] * ata[2][1]) -
                     ata[0][1] * (ata[1][0] * ata[2][2] - ata[1][2] * ata[2][0]) +
                     ata[0][2] * (ata[1][0] * ata[2][1] - ata[1][1] * ata[2][0]);
  double inv[3][3] = {};
  // When AᵀA is singular, `inv` stays zero, so every output entry is 0.
  if (det != 0) {
    inv[0][0] = (ata[1][1] * ata[2][2] - ata[1][2] * ata[2][1]) / det;
    inv[0][1] = (ata[0][2] * ata[2][1] - ata[0][1] * ata[2][2]) / det;
    inv[0][2] = (ata[0][1] * ata[1][2] - ata[0][2] * ata[1][1]) / det;
    inv[1][0] = (ata[1][2] * ata[2][0] - ata[1][0] * ata[2][2]) / det;
    inv[1][1] = (ata[0][0] * ata[2][2] - ata[0][2] * ata[2][0]) / det;
    inv[1][2] = (ata[0][2] * ata[1][0] - ata[0][0] * ata[1][2]) / det;
    inv[2][0] = (ata[1][0] * ata[2][1] - ata[1][1] * ata[2][0]) / det;
    inv[2][1] = (ata[0][1] * ata[2][0] - ata[0][0] * ata[2][1]) / det;
    inv[2][2] = (ata[0][0] * ata[1][1] - ata[0][1] * ata[1][0]) / det;
  }
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < colors; ++k) {
      out[i][k] = 0;
      for (int j = 0; j < 3; ++j) out[i][k] += inv[i][j] * a[k][j];
    }
}

// camera <- sRGB through XYZ, rows normalised to 1, then inverted.
void camXyzToRgbCam(const float camXyz[4][3], int colors, float rgbCam[3][4]) {
  double camRgb[4][3] = {};
  // Each row is scaled to sum to 1, so sRGB white (1,1,1) gives a response of 1 in every camera
  // channel; a row summing to 0 is left as it is.
  for (int i = 0; i < colors; ++i) {
    double sum = 0;
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) camRgb[i][j] += camXyz[i][k] * kXyzRgb[k][j];
      sum += camRgb[i][j];
    }
    if (sum != 0)
      for (int j = 0; j < 3; ++j) camRgb[i][j] /= sum;
  }
  double inverse[3][4] = {};
  pseudoInverse(camRgb, colors, inverse);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < colors; ++k) rgbCam[i][k] = float(inverse[i][k]);
}
}  // namespace

int Sensa::adobe_coeff(unsigned maker, const char* modelName, int internalOnly) {
  // Colour counts outside 1..4, or a null model name, return 0 and change nothing.
  if (colors < 1 || colors > 4 || !modelName) return 0;

  double currentBlack = black + (cblack[0] + cblack[1] + cblack[2] + cblack[3]) / 4.0;
  // `cblack[4]` by `cblack[5]` is the pattern size, capped at 4096 cells so that `cblack[6 + i]`
  // stays inside the array; a 2x2 pattern reads `cblack[6..9]`.
  if (cblack[4] * cblack[5] > 0) {
    const unsigned cells = cblack[4] * cblack[5] > 4096 ? 4096 : cblack[4] * cblack[5];
    double patternSum = 0;
    for (unsigned i = 0; i < cells; ++i) patternSum += cblack[6 + i];
    currentBlack -= patternSum / cells;
  }

  size_t rowCount = 0;
  const colour_matrix_row_t* rows = colourMatrixTable(&rowCount);
  for (size_t r = 0; r < rowCount; ++r) {
    const colour_matrix_row_t& row = rows[r];
    if (unsigned(row.tableMaker) != maker) continue;
    const size_t prefixLength = std::strlen(row.tablePrefix);
    // Only the prefix length is compared, so prefix "AB 1" also matches model "ab 10"; table order
    // decides between overlapping prefixes.
    if (strncasecmp(modelName, row.tablePrefix, prefixLength) != 0) continue;

    // DNG files keep their own levels.
    if (!dngVersion) {
      if (row.tableBlack > 0) {
        black = uint16_t(row.tableBlack);
        std::memset(cblack, 0, sizeof(cblack));
      } else if (row.tableBlack < 0 && currentBlack == 0) {
        black = uint16_t(-row.tableBlack);
        std::memset(cblack, 0, sizeof(cblack));
      }
      if (row.tableMaximum) maximum = uint16_t(row.tableMaximum);
    }
    if (hasMatrix(row)) {
      rawColor = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) camXyz[i][j] = float(i < 3 ? row.tableMatrix[i * 3 + j] / 10000.0 : 0.0);
      if (!internalOnly) camXyzToRgbCam(camXyz, colors, rgbCam);
    }
    return 1;
  }
  return 0;
}

/*
 * Constructors for fixed-size vectors and matrices. dng_matrix keeps its elements in one
 * zero-filled array of rows times cols.
 */
#include "dng/dng_matrix.h"

#include <algorithm>

dng_vector_3::dng_vector_3(real64 a0, real64 a1, real64 a2) : dng_vector(3) {
  (*this)[0] = a0;
  (*this)[1] = a1;
  (*this)[2] = a2;
}

// If either dimension is zero, both become zero, so a 0×5 request yields an empty 0×0 matrix.
dng_matrix::dng_matrix(uint32 rows, uint32 cols)
    : fRows(rows && cols ? rows : 0), fCols(rows && cols ? cols : 0), fData(static_cast<size_t>(fRows) * fCols, 0.0) {}

void dng_matrix::Clear() {
  fRows = fCols = 0;
  fData.clear();
}

dng_matrix_3by3::dng_matrix_3by3(real64 a00, real64 a01, real64 a02, real64 a10, real64 a11, real64 a12, real64 a20,
                                 real64 a21, real64 a22)
    : dng_matrix(3, 3) {
  const real64 values[9] = {a00, a01, a02, a10, a11, a12, a20, a21, a22};
  // Fills row-major: i/3 is the row and i%3 the column, so values[5] (a12) lands in row 1, column
  // 2.
  for (uint32 i = 0; i < 9; ++i) (*this)[i / 3][i % 3] = values[i];
}

/*
 * dng_vector and dng_matrix keep their reals in a std::vector. dng_vector_3 and dng_matrix_3by3
 * only preset the size (3 entries, 3 x 3) through the base constructors and add no storage of
 * their own. Entries are row-major, fCols per row.
 */
#pragma once
// Small dense matrices and vectors of reals, as colour data is given: a 3 x 3
// ColorMatrix, a camera neutral of 3 (or 4) entries. An empty matrix/vector
// means "not set".

#include <vector>

#include "dng/dng_types.h"

class dng_vector {
 public:
  dng_vector() = default;
  // Every entry starts at 0.0, so dng_vector(3) is {0, 0, 0} and counts as set.
  explicit dng_vector(uint32 count) : fData(count, 0.0) {}

  uint32 Count() const { return static_cast<uint32>(fData.size()); }
  bool IsEmpty() const { return fData.empty(); }
  bool NotEmpty() const { return !fData.empty(); }
  void Clear() { fData.clear(); }
  // The index must be below Count(); std::vector's operator[] checks no bounds.
  real64& operator[](uint32 index) { return fData[index]; }
  const real64& operator[](uint32 index) const { return fData[index]; }
  bool operator==(const dng_vector& o) const { return fData == o.fData; }

 private:
  std::vector<real64> fData;
};

class dng_vector_3 : public dng_vector {
 public:
  dng_vector_3() : dng_vector(3) {}
  dng_vector_3(real64 a0, real64 a1, real64 a2);
};

class dng_matrix {
 public:
  dng_matrix() = default;
  dng_matrix(uint32 rows, uint32 cols);

  uint32 Rows() const { return fRows; }
  uint32 Cols() const { return fCols; }
  // Either size at zero counts as empty, so a 3 x 0 matrix is "not set".
  bool IsEmpty() const { return fRows == 0 || fCols == 0; }
  bool NotEmpty() const { return !IsEmpty(); }
  void Clear();
  // Row access: m[row][col].
  real64* operator[](uint32 row) { return &fData[static_cast<size_t>(row) * fCols]; }
  const real64* operator[](uint32 row) const { return &fData[static_cast<size_t>(row) * fCols]; }
  // The shape is compared as well, because a 2 x 3 and a 3 x 2 matrix can hold identical fData.
  bool operator==(const dng_matrix& o) const { return fRows == o.fRows && fCols == o.fCols && fData == o.fData; }

 private:
  uint32 fRows = 0;
  uint32 fCols = 0;
  std::vector<real64> fData;
};

class dng_matrix_3by3 : public dng_matrix {
 public:
  dng_matrix_3by3() : dng_matrix(3, 3) {}
  dng_matrix_3by3(real64 a00, real64 a01, real64 a02, real64 a10, real64 a11, real64 a12, real64 a20, real64 a21,
                  real64 a22);
};

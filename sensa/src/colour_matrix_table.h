#pragma once

#include <cstddef>

// One row of the camera colour table: levels and the XYZ -> camera matrix
// (x 10000, DNG ColorMatrix scaling) of the models whose name starts with
// tablePrefix. Rows are matched in order, so longer names come first.
struct colour_matrix_row_t {
  int tableMaker;  // makerIndex
  const char* tablePrefix;
  int tableBlack;    // > 0 always applies; < 0 applies only while the file's black is 0
  int tableMaximum;  // 0 none
  short tableMatrix[12];
};

const colour_matrix_row_t* colourMatrixTable(size_t* rowCount);

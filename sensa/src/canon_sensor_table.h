#pragma once

#include <cstdint>

// Geometry of Canon sensors, keyed by the raw frame size.
struct canon_sensor_row_t {
  uint16_t rawWidth, rawHeight;
  uint16_t leftMargin, topMargin, rightBorder, bottomBorder;
  uint16_t mask[4];    // m0..m3: first and second masked-border hints for unpack
  uint16_t pattern;    // CFA pattern byte, 0 when the row carries none
  bool geometryKnown;  // false: only the size is recorded, the file's own sensor info decides
};

// The row for a raw frame size, or null when the size is not in the table.
const canon_sensor_row_t* findCanonSensorRow(unsigned rawWidth, unsigned rawHeight);

// All rows, in table order.
const canon_sensor_row_t* canonSensorRows(int* count);

/*
 * Holds a fixed table of Canon sensor rows keyed by raw frame width and height, with a lookup by
 * exact size and access to the whole table. Most rows record only the size and leave geometryKnown
 * false. The few rows with geometryKnown true also carry margins, border and mask hints and, in
 * two cases, a pattern value. Both functions hand out pointers into static storage that lives as
 * long as the program. The rows are not sorted by size (6192x4152 follows 8896x5920), so lookups
 * scan the table linearly.
 */
#include "canon_sensor_table.h"

namespace {

// Rows whose borders are recorded carry them; for every other size only the
// size is listed and identification falls back to the maker note's sensor
// area and channel blacks, which the file itself provides.
#define SIZE_ONLY(w, h) \
  { w, h, 0, 0, 0, 0, {0, 0, 0, 0}, 0, false }

// The order is not significant for lookup, because every row is scanned. If a size were ever
// listed twice, only the first row would be found.
const canon_sensor_row_t kRows[] = {
    SIZE_ONLY(1944, 1416),
    SIZE_ONLY(2144, 1560),
    SIZE_ONLY(2224, 1456),
    SIZE_ONLY(2376, 1728),
    SIZE_ONLY(2672, 1968),
    SIZE_ONLY(3152, 2068),
    SIZE_ONLY(3160, 2344),
    SIZE_ONLY(3344, 2484),
    SIZE_ONLY(3516, 2328),
    SIZE_ONLY(3596, 2360),
    SIZE_ONLY(3744, 2784),
    SIZE_ONLY(3944, 2622),
    SIZE_ONLY(3948, 2622),
    SIZE_ONLY(3984, 2622),
    SIZE_ONLY(4032, 2656),
    SIZE_ONLY(4104, 3048),
    SIZE_ONLY(4116, 2178),
    SIZE_ONLY(4152, 2772),
    SIZE_ONLY(4160, 3124),
    {4176, 3062, 96, 17, 8, 0, {0, 16, 0, 7}, 73, true},
    SIZE_ONLY(4192, 3062),
    SIZE_ONLY(4312, 2876),
    SIZE_ONLY(4352, 2850),
    SIZE_ONLY(4352, 2874),
    SIZE_ONLY(4476, 2954),
    SIZE_ONLY(4480, 3348),
    SIZE_ONLY(4480, 3366),
    SIZE_ONLY(4496, 3366),
    SIZE_ONLY(4768, 3516),
    SIZE_ONLY(4832, 3204),
    SIZE_ONLY(4832, 3228),
    SIZE_ONLY(5108, 3349),
    SIZE_ONLY(5120, 3318),
    SIZE_ONLY(5280, 3528),
    SIZE_ONLY(5344, 3516),
    SIZE_ONLY(5344, 3584),
    SIZE_ONLY(5344, 3950),
    SIZE_ONLY(5360, 3516),
    SIZE_ONLY(5568, 3708),
    {5632, 3710, 96, 17, 0, 0, {0, 16, 0, 0}, 73, true},
    SIZE_ONLY(5712, 3774),
    SIZE_ONLY(5792, 3804),
    SIZE_ONLY(5920, 3950),
    SIZE_ONLY(6096, 4051),
    SIZE_ONLY(6096, 4056),
    SIZE_ONLY(6288, 4056),
    SIZE_ONLY(6384, 4224),
    {6880, 4544, 136, 42, 0, 0, {0, 0, 0, 0}, 0, true},
    SIZE_ONLY(6888, 4546),
    SIZE_ONLY(7128, 4732),
    SIZE_ONLY(8896, 5920),
    SIZE_ONLY(6192, 4152),
    SIZE_ONLY(6192, 4060),
    {6188, 4120, 154, 96, 12, 0, {16, 48, 32, 0}, 0, true},
    {8480, 5650, 258, 162, 0, 0, {128, 2, 128, 0}, 0, true},
    SIZE_ONLY(5376, 3574),
    SIZE_ONLY(6160, 4144),
    SIZE_ONLY(5928, 3944),
    SIZE_ONLY(7144, 4760),
};

#undef SIZE_ONLY

constexpr int kRowCount = int(sizeof(kRows) / sizeof(kRows[0]));
// Adding or removing a row stops the build until this count is updated, which keeps the count that
// callers receive in step with the table.
static_assert(kRowCount == 59, "the Canon sensor table has 59 rows");

}  // namespace

// Both dimensions must match exactly, so a swapped width and height finds nothing. Any size not
// listed returns null, and the caller then relies on the file's own sensor data.
const canon_sensor_row_t* findCanonSensorRow(unsigned rawWidth, unsigned rawHeight) {
  for (const canon_sensor_row_t& row : kRows)
    if (row.rawWidth == rawWidth && row.rawHeight == rawHeight) return &row;
  return nullptr;
}

// The count pointer may be null, in which case only the table is returned. Callers that iterate
// over the rows need the count to bound the loop.
const canon_sensor_row_t* canonSensorRows(int* count) {
  if (count) *count = kRowCount;
  return kRows;
}

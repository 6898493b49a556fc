#include "colour_matrix_table.h"

namespace {
constexpr int kCanon = 8;

// Rows without a matrix keep their place so that a longer model name never
// falls through to a shorter prefix (an "EOS R6" must not take the colours of
// the "EOS R"); they carry only what is known of them.
constexpr colour_matrix_row_t kRows[] = {
    {kCanon, "EOS 5DS", 0, 0, {}},
    {kCanon, "EOS 5D Mark IV", 0, 0, {6446, -366, -864, -4436, 12204, 2513, -952, 2496, 6348}},
    {kCanon, "EOS 5D Mark III", 0, 15488, {}},
    {kCanon, "EOS 5D Mark II", 0, 0, {}},
    {kCanon, "EOS 5D", 0, 0, {}},
    {kCanon, "EOS 6D", 0, 15490, {}},
    {kCanon, "EOS 7D", 0, 13584, {}},
    {kCanon, "EOS RP", 0, 0, {}},
    {kCanon, "EOS R3", 0, 0, {}},
    {kCanon, "EOS R50 V", 0, 0, {}},
    {kCanon, "EOS R50", 0, 0, {}},
    {kCanon, "EOS R100", 0, 0, {}},
    {kCanon, "EOS R5 Mark II", 0, 0, {9396, -2598, -1207, -4408, 12296, 2369, -505, 1575, 6077}},
    {kCanon, "EOS R5", 0, 0, {9766, -2953, -1254, -4276, 12116, 2433, -437, 1336, 5131}},
    {kCanon, "EOS R6 Mark III", 0, 0, {8309, -1786, -1095, -4851, 12736, 2353, -956, 1911, 5534}},
    {kCanon, "EOS R6 Mark II", 0, 0, {9539, -2795, -1224, -4175, 11998, 2458, -465, 1755, 6048}},
    {kCanon, "EOS R6", 0, 0, {}},
    {kCanon, "EOS R7", 0, 0, {10424, -3138, -1300, -4221, 11938, 2584, -547, 1658, 6183}},
    {kCanon, "EOS R8", 0, 0, {9539, -2795, -1224, -4175, 11998, 2458, -465, 1755, 6048}},
    {kCanon, "EOS R10", 0, 0, {9269, -2012, -1107, -3990, 11762, 2527, -569, 2093, 4913}},
    {kCanon, "EOS R1", 0, 0, {}},
    {kCanon, "EOS Ra", 0, 0, {}},
    {kCanon, "EOS R", 0, 0, {8293, -1789, -1094, -5025, 12925, 2327, -1199, 2769, 6108}},
};
}  // namespace

const colour_matrix_row_t* colourMatrixTable(size_t* rowCount) {
  *rowCount = sizeof(kRows) / sizeof(kRows[0]);
  return kRows;
}

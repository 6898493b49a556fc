#pragma once

// Quantisation of CRX subbands: the per-line parameter codes, the step map of
// header version 0x200 and the step tables built from it, and dequantisation
// of decoded band lines.

#include <cstdint>

#include "decoders/crx_bitstream.h"
#include "decoders/crx_image.h"

// One Rice-coded quantisation value (23-zero escape to an 8-bit literal).
uint32_t crxReadQP(CrxBitstream& bs, int k);

// Lines of the step map; `line`, `lineAbove` and `lineCurrent` have one guard
// entry on each side of `width` values. k carries over from call to call.
void crxDecodeGolombTop(CrxBitstream& bs, int32_t width, int32_t* line, int32_t& k);
void crxDecodeGolombNormal(CrxBitstream& bs, int32_t width, const int32_t* lineAbove, int32_t* lineCurrent, int32_t& k);

// Reads the per-line change of a band's quantisation parameter: 0, or -1 when
// the Rice parameter leaves 0..7.
int crxUpdateQparam(CrxSubband* band);

// Quantisation step of parameter v summed over d map entries. Negative
// parameters count as 0; the shift never leaves 0..31.
uint32_t crxQuantStep(int64_t v, int32_t d);

// Decodes the step map of a tile (its qpMapBytes at the start of the tile's
// data) and builds one step table per wavelet level: 0, or -1 when the map is
// damaged. Throws the end-of-input kind when nothing can be read.
int crxMakeQStep(CrxImage* img, CrxTile* tile);

// Decodes the band's next line into its line buffer and dequantises it with
// the level's step table, or with the band's quantisation parameter when there
// is none. A band without data yields a zero line. 0 or -1.
int crxDecodeLineWithIQuantization(CrxSubband* band, const CrxQStep* qStep);

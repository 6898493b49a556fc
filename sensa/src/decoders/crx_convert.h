#pragma once

// Writing decoded plane lines into the raw frame: a Bayer mosaic of four
// planes (or one plane), samples offset by the median of the bit depth; the
// YCbCr coding goes through an intermediate buffer converted at the end.

#include <cstdint>

#include "decoders/crx_image.h"

// Converts `count` values of plane `plane` at plane row `row`, column `col`.
void crxConvertPlaneLine(CrxImage* img, int32_t row, int32_t col, int32_t plane, const int32_t* line, int32_t count);

// Sets the samples crxConvertPlaneLine would write for the same arguments to zero.
void crxClearPlaneLine(CrxImage* img, int32_t row, int32_t col, int32_t plane, int32_t count);

// Final pass of the YCbCr coding: one plane row of all four planes into the
// four Bayer sites.
void crxConvertYCbCrRow(CrxImage* img, int32_t row);

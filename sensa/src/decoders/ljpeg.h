#pragma once

#include <cstdint>

// Header and decoding state of one lossless JPEG stream (ITU-T T.81 process 14),
// the coding of CR2 raw frames. Filled by Sensa::ljpeg_start, released by
// Sensa::ljpeg_end.
struct jhead {
  int jpegAlgo;     // low byte of the SOF marker (0xC3 for lossless)
  int jpegBits;     // sample precision after the scan's point transform
  int jpegHigh;     // lines
  int jpegWide;     // samples per line per component
  int jpegClrs;     // components (plus the reduced-size count)
  int jpegSraw;     // reduced-size layout code, 0 for full-size frames
  int jpegPsv;      // predictor selection value of the scan (1..7)
  int jpegRestart;  // restart interval in samples, INT32_MAX when absent
  int jpegVpred[6];
  uint16_t jpegQuant[64];
  uint16_t* jpegHuff[20];  // decoding table per component (see make_decoder_ref)
  uint16_t* jpegFree[20];  // tables owned by this record
  uint16_t* jpegRow;       // two-line sample buffer

  // Short-code lookup per component: the first jpegFastBits[c] bits of the
  // entropy data index jpegFastTable[c] (ljpeg_fast_table.h), a table of the
  // block jpegFast shared by components that share a decoding table.
  uint32_t* jpegFast;
  const uint32_t* jpegFastTable[6];
  int jpegFastBits[6];
};

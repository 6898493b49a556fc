#pragma once

// Results of the CR3 box walk (Sensa::parseCR3) and of the timed-metadata
// reader (Sensa::parseCR3_CTMD). Identification reads them; they never reach
// callers of the public entry points.

enum Sensa_cr3_walk_results {
  SENSA_CR3_WALK_OK = 0,
  SENSA_CR3_WALK_UNLISTED_LAST_BOX = 1,  // the list ended on a box of an unknown type
  SENSA_CR3_WALK_ZERO_SIZE_CHILD = -2,   // size 0 below the top level
  SENSA_CR3_WALK_BAD_BOX_SIZE = -3,
  SENSA_CR3_WALK_BAD_CMT1 = -4,  // TIFF header of the CMT1 block
  SENSA_CR3_WALK_BAD_CMT2 = -5,
  SENSA_CR3_WALK_BAD_CMT3_OR_CMT4 = -6,
  SENSA_CR3_WALK_SHORT_IMAGE_ENTRY = -7,  // stsd or CMP1 payload too short
  SENSA_CR3_WALK_SHORT_CRAW_ENTRY = -8,
  SENSA_CR3_WALK_BAD_STSC = -9,  // sample-to-chunk count or its allocation
  SENSA_CR3_WALK_BAD_STSZ = -10,
  SENSA_CR3_WALK_BAD_CO64 = -11,
  SENSA_CR3_WALK_TOO_DEEP = -14,  // more than 31 levels; identification still reads the tracks
};

enum Sensa_ctmd_results {
  SENSA_CTMD_OK = 0,
  SENSA_CTMD_NOT_A_CTMD_TRACK = -10,
  SENSA_CTMD_RECORD_OUTSIDE_SAMPLE = -11,  // a record or sub-block leaves the sample or the stream
  SENSA_CTMD_SHORT_SUB_BLOCK = -12,
  SENSA_CTMD_BAD_TIFF_HEADER = -13,
};

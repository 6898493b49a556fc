#include "sensa/sensa.h"

// Reduced-size (sRAW/mRAW) CR2 frames hold luma and chroma samples at 15 bits
// instead of one sample per sensor pixel; turning them into colour needs a
// conversion this library does not carry. Identification still recognises
// them, so that callers can tell such files from Dual Pixel ones, and unpack
// refuses them with "Decoder not implemented for this data format" before it
// would come here.
void Sensa::canon_sraw_load_raw() {
  throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT;
}

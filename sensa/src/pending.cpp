// Scaffolding while the library is being written: each contributor deletes
// the definitions here as the real ones land. This file must be empty (and
// deleted) before the work is done.
#include "sensa/sensa.h"

int Sensa::ljpeg_start(jhead*, int) { return 0; }
void Sensa::ljpeg_end(jhead*) {}
uint16_t* Sensa::ljpeg_row(int, jhead*) { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
int Sensa::ljpeg_diff(uint16_t*) { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
unsigned Sensa::getbithuff(int, uint16_t*) { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
uint16_t* Sensa::make_decoder_ref(const unsigned char**) { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
void Sensa::lossless_jpeg_load_raw() { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
void Sensa::crxLoadRaw() { throw SENSA_EXCEPTION_UNSUPPORTED_FORMAT; }
void Sensa::crxLoadDecodeLoop(void*, int) {}
void Sensa::crxLoadFinalizeLoopE3(void*, int) {}
void Sensa::crop_masked_pixels() {}
int Sensa::unpack() { return SENSA_UNSPECIFIED_ERROR; }
int Sensa::unpack_thumb() { return SENSA_UNSPECIFIED_ERROR; }
int Sensa::unpack_thumb_ex(int) { return SENSA_UNSPECIFIED_ERROR; }

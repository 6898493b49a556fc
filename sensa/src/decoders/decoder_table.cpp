/*
 * Finds a decoder in a fixed table by comparing function pointers, and returns its entry with the
 * reported name, flags and capabilities, or null for a null or unlisted decoder.
 */
#include "decoders/decoder_table.h"

namespace {

const sensa_decoder_entry_t kDecoders[] = {
    {&Sensa::lossless_jpeg_load_raw, "lossless_jpeg_load_raw()", 0x10050, true, true},
    {&Sensa::crxLoadRaw, "crxLoadRaw()", 0, true, true},
    {&Sensa::canon_sraw_load_raw, "canon_sraw_load_raw()", 0, false, false},
};

}  // namespace

const sensa_decoder_entry_t* findDecoder(sensa_decoder_fn decoder) {
  if (!decoder) return nullptr;
  for (const sensa_decoder_entry_t& entry : kDecoders)
    if (entry.decoder == decoder) return &entry;
  return nullptr;
}

#pragma once

// Every raw decoder identification can choose, with what the library reports
// of it. A new decoder is added here and nowhere else but where identification
// picks it.

#include "sensa/sensa.h"

struct sensa_decoder_entry_t {
  sensa_decoder_fn decoder;
  const char* name;      // as get_decoder_info reports it
  unsigned flags;        // decoder flags of get_decoder_info
  bool measuresBorders;  // without mask rectangles, black comes from the frame's border columns
  bool decodes;          // false: the frames are recognised, but this library does not decode them
};

// The entry of `decoder`, or null when the table does not list it.
[[nodiscard]] const sensa_decoder_entry_t* findDecoder(sensa_decoder_fn decoder);

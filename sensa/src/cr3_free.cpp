#include <cstring>

#include "sensa/sensa.h"

// Releases the sample tables of every CR3 track and forgets the tracks. The
// whole record is cleared, not only the tables: a track of the next file that
// lacks a CMP1 or a sample table must not inherit this file's values.
void Sensa::parseCR3_Free() {
  for (crx_data_header_t& track : crxTracks) {
    free(track.chunkMapTable);
    free(track.chunkOffsetTable);
    free(track.sampleSizeTable);
    std::memset(&track, 0, sizeof(track));
  }
  crxTrackCount = -1;
}

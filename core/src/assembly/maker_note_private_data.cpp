/*
 * Wraps the captured maker note as DNG private data: the "Adobe" signature, the "MakN" tag and a
 * big-endian length, then the note's byte order, its offset and its bytes.
 */
#include "assembly/maker_note_private_data.h"

#include <dng/dng_memory_stream.h>

AutoPtr<dng_memory_block> makerNotePrivateData(const TWD_MakerNote& makerNote, dng_host& host) {
  AutoPtr<dng_memory_block> block;
  const std::vector<uint8_t>& bytes = makerNote.bytes;
  if (bytes.size() < 2) return block;
  dng_memory_stream stream(host.Allocator(), 64 * 1024);
  stream.SetBigEndian();
  stream.Put("Adobe", 6);  // with its zero byte
  stream.Put("MakN", 4);
  // The + 6 counts the two byte-order bytes and the four offset bytes that come before the
  // maker-note bytes.
  stream.Put_uint32(uint32(bytes.size()) + 6);
  stream.Put(makerNote.bigEndian ? "MM" : "II", 2);
  stream.Put_uint32(uint32(makerNote.offset));
  stream.Put(bytes.data(), uint32(bytes.size()));
  block.Reset(stream.AsMemoryBlock(host.Allocator()));
  return block;
}

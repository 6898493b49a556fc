#pragma once

// Which inputs the library reads at all: files up to 2 GiB, and larger ones
// only when they are CR3 files and the caller admits large CR3 files.

#include <cstdint>

#include "sensa/sensa_datastream.h"

constexpr int64_t kMaxPlainFileSize = 0x7FFFFFFF;

// True when bytes 4..11 of a file's first 12 bytes are the CR3 brand "ftypcrx ".
[[nodiscard]] bool hasCr3Signature(const unsigned char* first12);

// The size rule on a file of `size` bytes whose first 12 bytes are `first12`
// (null when they are not at hand, so that only the plain limit applies).
[[nodiscard]] bool sizeAdmitted(int64_t size, const unsigned char* first12, unsigned rawOptions);

// The size rule on a stream; reads its first 12 bytes only when the size
// needs them, and puts the position back.
[[nodiscard]] bool streamSizeAdmitted(Sensa_abstract_datastream& stream, unsigned rawOptions);

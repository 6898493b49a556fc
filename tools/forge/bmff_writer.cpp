/*
 * Builds ISO base media boxes as byte vectors. bmffBox writes the big-endian 32-bit size (payload
 * + 8) and the four-character type ahead of the payload. The container, full-box and uuid forms
 * assemble their body first and then wrap it with bmffBox. bmffLargeBoxHeader emits only the
 * 16-byte header of a 64-bit-size box and leaves the payload to the caller.
 */
#include "bmff_writer.h"

#include <algorithm>
#include <stdexcept>

#include "byte_append.h"

namespace forge {

namespace {

// Copies exactly four bytes, so no terminator is needed.
void putType(BmffBytes& out, const char* type) {
  out.insert(out.end(), type, type + 4);
}

}  // namespace

BmffBytes bmffBox(const char* type, const BmffBytes& payload) {
  const uint64_t size = payload.size() + 8;
  // Sizes that need more than 32 bits throw, because the 64-bit form exists only as a separate
  // header.
  if (size > 0xFFFFFFFFull) throw std::length_error("box too large for a 32-bit size");
  BmffBytes out(static_cast<size_t>(size));
  twindle::storeBe32(out.data(), static_cast<uint32_t>(size));
  std::copy(type, type + 4, out.begin() + 4);
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

BmffBytes bmffContainer(const char* type, std::initializer_list<BmffBytes> children) {
  return bmffBox(type, bmffConcat(std::vector<BmffBytes>(children)));
}

BmffBytes bmffContainer(const char* type, const std::vector<BmffBytes>& children) {
  return bmffBox(type, bmffConcat(children));
}

BmffBytes bmffFullBox(const char* type, uint8_t version, uint32_t flags, const BmffBytes& payload) {
  BmffBytes body;
  // The version goes in the top byte and the flags are masked to 24 bits: version 1 with flags
  // 0x1000001 gives 0x01000001.
  putU32BE(body, (static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFFu));
  putBytes(body, payload);
  return bmffBox(type, body);
}

BmffBytes bmffUuidBox(const BmffUuid& uuid, const BmffBytes& payload) {
  BmffBytes body(uuid.begin(), uuid.end());
  putBytes(body, payload);
  return bmffBox("uuid", body);
}

BmffBytes bmffLargeBoxHeader(const char* type, uint64_t payloadSize) {
  BmffBytes out;
  putU32BE(out, 1);
  putType(out, type);
  // Size field 1 marks the large form. The 64-bit size includes the 16-byte header, so a 100-byte
  // payload gives 116.
  putU64BE(out, payloadSize + kBmffLargeHeaderSize);
  return out;
}

BmffBytes bmffConcat(const std::vector<BmffBytes>& parts) {
  size_t total = 0;
  for (const BmffBytes& p : parts) total += p.size();
  BmffBytes out;
  // Reserving the summed size first means the appends below never reallocate.
  out.reserve(total);
  for (const BmffBytes& p : parts) putBytes(out, p);
  return out;
}

}  // namespace forge

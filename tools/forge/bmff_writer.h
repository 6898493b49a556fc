// Building ISO base media file boxes (ISO/IEC 14496-12): plain boxes, full
// boxes with version and flags, uuid boxes, and the 64-bit size form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace forge {

using BmffBytes = std::vector<uint8_t>;
using BmffUuid = std::array<uint8_t, 16>;

// A box of `type` (four characters) around `payload`.
BmffBytes bmffBox(const char* type, const BmffBytes& payload);
// A box whose payload is its children, in order.
BmffBytes bmffContainer(const char* type, std::initializer_list<BmffBytes> children);
BmffBytes bmffContainer(const char* type, const std::vector<BmffBytes>& children);
// A full box: version and 24-bit flags before the payload.
BmffBytes bmffFullBox(const char* type, uint8_t version, uint32_t flags, const BmffBytes& payload);
// A "uuid" box: the 16-byte identifier before the payload.
BmffBytes bmffUuidBox(const BmffUuid& uuid, const BmffBytes& payload);
// The header of a box in the 64-bit size form (size field 1), for a payload of `payloadSize` bytes.
BmffBytes bmffLargeBoxHeader(const char* type, uint64_t payloadSize);
constexpr size_t kBmffLargeHeaderSize = 16;

BmffBytes bmffConcat(const std::vector<BmffBytes>& parts);

}  // namespace forge

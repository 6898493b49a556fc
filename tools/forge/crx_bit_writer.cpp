#include "crx_bit_writer.h"

#include <stdexcept>
#include <string>

namespace forge {

void CrxBitWriter::putBit(unsigned bit) {
    pending_ = (pending_ << 1) | (bit & 1u);
    if (++pendingBits_ == 8) {
        bytes_.push_back(static_cast<uint8_t>(pending_));
        pending_ = 0;
        pendingBits_ = 0;
    }
}

void CrxBitWriter::putBits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) putBit((value >> i) & 1u);
}

void CrxBitWriter::putZerosThenOne(uint32_t count) {
    while (pendingBits_ != 0 && count > 0) {
        putBit(0);
        --count;
    }
    // Whole zero bytes at once: runs of zeros are long only in escapes, but
    // this keeps the writer linear in the output size.
    while (count >= 8) {
        bytes_.push_back(0);
        count -= 8;
    }
    while (count-- > 0) putBit(0);
    putBit(1);
}

void CrxBitWriter::putRice(uint32_t code, int k, uint32_t limit, int escapeBits) {
    const uint64_t prefix = static_cast<uint64_t>(code) >> k;
    if (prefix < limit) {
        putZerosThenOne(static_cast<uint32_t>(prefix));
        if (k > 0) putBits(code & ((1u << k) - 1u), k);
        return;
    }
    if (escapeBits < 32 && (code >> escapeBits) != 0)
        throw std::runtime_error("CRX code " + std::to_string(code) + " does not fit its " +
                                 std::to_string(escapeBits) + "-bit escape");
    putZerosThenOne(limit);
    putBits(code, escapeBits);
}

std::vector<uint8_t> CrxBitWriter::finish() {
    while (pendingBits_ != 0) putBit(0);
    return std::move(bytes_);
}

}  // namespace forge

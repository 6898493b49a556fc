/*
 * Reads TIFF numbers in the order held in byteOrder, either from memory with sget2 and sget4 or
 * from the input stream at its position, and converts a value of each TIFF field type to an
 * unsigned integer or a double.
 */
#include "twindle/byte_order.h"
#include "sensa/sensa.h"

// Multi-byte values of TIFF-based structures follow the byte-order mark of
// the structure being parsed ("II" little-endian, "MM" big-endian).

uint16_t Sensa::sget2(const unsigned char* s) const {
  return twindle::load16(s, uint16_t(byteOrder));
}

uint32_t Sensa::sget4(const unsigned char* s) const {
  return twindle::load32(s, uint16_t(byteOrder));
}

// Reads past the end yield zero bytes.
unsigned short Sensa::get2() {
  unsigned char bytes[2] = {0, 0};
  inputStream->read(bytes, 1, 2);
  return sget2(bytes);
}

unsigned Sensa::get4() {
  unsigned char bytes[4] = {0, 0, 0, 0};
  inputStream->read(bytes, 1, 4);
  return sget4(bytes);
}

unsigned Sensa::getint(int type) {
  // Type 3 reads two bytes; every other type reads four.
  return type == 3 ? get2() : get4();
}

// Types follow TIFF field numbering. 5 and 10 are rationals, and a zero denominator gives 0
// instead of infinity or NaN. 8 and 9 are sign-extended. 11 and 12 reinterpret IEEE bits. Any
// other type reads one byte, or -1 at the end.
double Sensa::getreal(int type) {
  switch (type) {
    case 3:
      return get2();
    case 4:
      return get4();
    case 5: {
      const double numerator = get4();
      const double denominator = get4();
      return denominator != 0 ? numerator / denominator : 0.0;
    }
    case 8:
      return int16_t(get2());
    case 9:
      return int32_t(get4());
    case 10: {
      const double numerator = int32_t(get4());
      const double denominator = int32_t(get4());
      return denominator != 0 ? numerator / denominator : 0.0;
    }
    case 11: {
      const uint32_t bits = get4();
      float value;
      static_assert(sizeof(value) == sizeof(bits), "float is 32 bits");
      // Copying the bits avoids the aliasing rules that a pointer cast would break.
      __builtin_memcpy(&value, &bits, sizeof(value));
      return value;
    }
    case 12: {
      unsigned char bytes[8] = {};
      inputStream->read(bytes, 1, 8);
      const uint64_t bits =
          byteOrder == twindle::kLittleEndianMark ? twindle::loadLe64(bytes) : twindle::loadBe64(bytes);
      double value;
      __builtin_memcpy(&value, &bits, sizeof(value));
      return value;
    }
    default:
      return inputStream->get_char();
  }
}

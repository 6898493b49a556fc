#pragma once

// Error codes returned by every public operation of the raw library, and the
// failure kinds thrown inside it (mapped to codes at the public boundary).

enum Sensa_errors {
  SENSA_SUCCESS = 0,
  SENSA_UNSPECIFIED_ERROR = -1,
  SENSA_FILE_UNSUPPORTED = -2,
  SENSA_REQUEST_FOR_NONEXISTENT_IMAGE = -3,
  SENSA_OUT_OF_ORDER_CALL = -4,
  SENSA_NO_THUMBNAIL = -5,
  SENSA_UNSUPPORTED_THUMBNAIL = -6,
  SENSA_INPUT_CLOSED = -7,
  SENSA_NOT_IMPLEMENTED = -8,
  SENSA_REQUEST_FOR_NONEXISTENT_THUMBNAIL = -9,
  SENSA_UNSUFFICIENT_MEMORY = -100007,
  SENSA_DATA_ERROR = -100008,
  SENSA_IO_ERROR = -100009,
  SENSA_CANCELLED_BY_CALLBACK = -100010,
  SENSA_BAD_CROP = -100011,
  SENSA_TOO_BIG = -100012,
  SENSA_MEMPOOL_OVERFLOW = -100013,
  SENSA_CALLER_ABI_MISMATCH = -100014
};

enum Sensa_exceptions {
  SENSA_EXCEPTION_NONE = 0,
  SENSA_EXCEPTION_ALLOC = 1,
  SENSA_EXCEPTION_DECODE_RAW = 2,
  SENSA_EXCEPTION_DECODE_JPEG = 3,
  SENSA_EXCEPTION_IO_EOF = 4,
  SENSA_EXCEPTION_IO_CORRUPT = 5,
  SENSA_EXCEPTION_CANCELLED_BY_CALLBACK = 6,
  SENSA_EXCEPTION_BAD_CROP = 7,
  SENSA_EXCEPTION_IO_BADFILE = 8,
  SENSA_EXCEPTION_DECODE_OTHER = 9,
  SENSA_EXCEPTION_TOOBIG = 10,
  SENSA_EXCEPTION_MEMPOOL = 11,
  SENSA_EXCEPTION_UNSUPPORTED_FORMAT = 12
};

// Text of an error code; "Unknown error code" for codes outside the table.
const char* sensa_strerror(int errorcode);

// The code a failure kind becomes at the public boundary, and whether the
// object is recycled before returning it.
int sensa_exception_code(Sensa_exceptions kind);
bool sensa_exception_recycles(Sensa_exceptions kind);

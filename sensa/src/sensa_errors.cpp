/*
 * Translates between the library's failure kinds and its integer result codes. sensa_strerror
 * turns a code into fixed English text, and sensa_exception_code maps a thrown Sensa_exceptions
 * value to the code a public call returns. sensa_exception_recycles uses that mapping to decide
 * whether a failure resets the object.
 */
#include "sensa/sensa_errors.h"

const char* sensa_strerror(int errorcode) {
  switch (errorcode) {
    case SENSA_SUCCESS:
      return "No error";
    case SENSA_UNSPECIFIED_ERROR:
      return "Unspecified error";
    case SENSA_FILE_UNSUPPORTED:
      return "Unsupported file format or not RAW file";
    case SENSA_REQUEST_FOR_NONEXISTENT_IMAGE:
      return "Request for nonexisting image number";
    case SENSA_OUT_OF_ORDER_CALL:
      return "Out of order call of sensa function";
    case SENSA_NO_THUMBNAIL:
      return "No thumbnail in file";
    case SENSA_UNSUPPORTED_THUMBNAIL:
      return "Unsupported thumbnail format";
    case SENSA_INPUT_CLOSED:
      return "No input stream, or input stream closed";
    case SENSA_NOT_IMPLEMENTED:
      return "Decoder not implemented for this data format";
    case SENSA_REQUEST_FOR_NONEXISTENT_THUMBNAIL:
      return "Request for nonexisting thumbnail number";
    case SENSA_UNSUFFICIENT_MEMORY:
      return "Unsufficient memory";
    case SENSA_DATA_ERROR:
      return "Corrupted data or unexpected EOF";
    case SENSA_IO_ERROR:
      return "Input/output error";
    case SENSA_CANCELLED_BY_CALLBACK:
      return "Cancelled by user callback";
    case SENSA_BAD_CROP:
      return "Bad crop box";
    case SENSA_TOO_BIG:
      return "Image too big for processing";
    case SENSA_MEMPOOL_OVERFLOW:
      return "Sensa internal mempool overflowed";
    case SENSA_CALLER_ABI_MISMATCH:
      return "Caller/library version mismatch";
    // Any unlisted value, positive or negative, gets this text rather than a null pointer.
    default:
      return "Unknown error code";
  }
}

// Several kinds share one code: the three decode kinds give SENSA_DATA_ERROR and both I/O kinds
// give SENSA_IO_ERROR.
int sensa_exception_code(Sensa_exceptions kind) {
  switch (kind) {
    case SENSA_EXCEPTION_ALLOC:
      return SENSA_UNSUFFICIENT_MEMORY;
    case SENSA_EXCEPTION_DECODE_RAW:
    case SENSA_EXCEPTION_DECODE_JPEG:
    case SENSA_EXCEPTION_DECODE_OTHER:
      return SENSA_DATA_ERROR;
    case SENSA_EXCEPTION_IO_EOF:
    case SENSA_EXCEPTION_IO_CORRUPT:
      return SENSA_IO_ERROR;
    case SENSA_EXCEPTION_CANCELLED_BY_CALLBACK:
      return SENSA_CANCELLED_BY_CALLBACK;
    case SENSA_EXCEPTION_BAD_CROP:
      return SENSA_BAD_CROP;
    case SENSA_EXCEPTION_TOOBIG:
      return SENSA_TOO_BIG;
    case SENSA_EXCEPTION_MEMPOOL:
      return SENSA_MEMPOOL_OVERFLOW;
    case SENSA_EXCEPTION_UNSUPPORTED_FORMAT:
      return SENSA_FILE_UNSUPPORTED;
    // Kinds outside the list fall back to the unspecified code, which sensa_exception_recycles
    // reads as no reset.
    default:
      return SENSA_UNSPECIFIED_ERROR;
  }
}

bool sensa_exception_recycles(Sensa_exceptions kind) {
  // True for every listed kind; only a kind that reaches the default branch leaves the object's
  // state in place, and Sensa::fail acts on this.
  return sensa_exception_code(kind) != SENSA_UNSPECIFIED_ERROR;
}

/*
 * Runs the lifecycle of a Sensa object. The constructor sets parameters and allocates the block
 * table, resetParsedState clears everything a parse fills in, and recycle releases owned memory
 * and the stream before calling it. Buffers come from a pool whose table of kPoolSlots pointers
 * lets recycle free every registered block after a failure. Allocation failures and table overflow
 * are thrown as Sensa_exceptions values, and fail turns them into result codes. The file also
 * handles cancellation, damaged-data reporting and per-pixel colour lookup.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder_scratch.h"
#include "decoders/decoder_table.h"
#include "sensa/sensa.h"

// A negative offset is the end-of-stream case, which derror passes as -1.
void default_data_callback(void*, const char* file, int64_t offset) {
  const char* name = file ? file : "unknown file";
  if (offset < 0)
    std::fprintf(stderr, "%s: Unexpected end of file\n", name);
  else
    std::fprintf(stderr, "%s: data corrupted at %lld\n", name, static_cast<long long>(offset));
}

Sensa::Sensa(unsigned flags, unsigned callerAbiVersion) : callerAbi(callerAbiVersion) {
  imageBuffer[0] = nullptr;
  // Parameters first: recycle() leaves them alone.
  rawOptions = 2;
  frameIndex = 0;
  maxRawMemoryMb = 2048;
  customCameraStrings = nullptr;
  cr3SampleLimit = 256;
  // Flag bit 0x2 skips installing this stderr reporter.
  if (!(flags & 0x2)) dataErrorCallback = default_data_callback;
  memPool = static_cast<void**>(std::calloc(kPoolSlots, sizeof(void*)));
  if (!memPool) throw std::bad_alloc();
  // Must exist before resetParsedState runs, since it calls decoderScratch->reset().
  decoderScratch = new sensa_decoder_scratch_t();
  inputStream = nullptr;
  streamOwned = 0;
  rawAlloc = nullptr;
  thumbData = nullptr;
  metaData = nullptr;
  xmpData = nullptr;
  std::memset(crxTracks, 0, sizeof(crxTracks));
  std::memset(tiffIfds, 0, sizeof(tiffIfds));
  crxTrackCount = -1;
  resetParsedState();
}

Sensa::~Sensa() {
  recycle();
  // recycle() keeps the kept raw frame while keepRawBuffer is set, so it is released here
  // explicitly.
  releaseKeptRawFrame();
  delete decoderScratch;
  // recycle() has already freed and nulled every slot; the table itself goes last.
  for (int i = 0; i < kPoolSlots; ++i) std::free(memPool[i]);
  std::free(memPool);
}

void Sensa::resetParsedState() {
  rawHeight = rawWidth = height = width = topMargin = leftMargin = 0;
  halfHeight = halfWidth = 0;
  rawPitch = 0;
  pixelAspect = 0;
  flip = 0;
  std::memset(maskAreas, 0, sizeof(maskAreas));
  rawAspect = 0;
  // 0xFFFF in both left and top marks a crop as unset; open_datastream tests for exactly this
  // pair.
  for (auto& crop : insetCrops) crop = {0xFFFF, 0xFFFF, 0, 0};

  std::memset(make, 0, sizeof(make));
  std::memset(model, 0, sizeof(model));
  std::memset(software, 0, sizeof(software));
  std::memset(normalizedMake, 0, sizeof(normalizedMake));
  std::memset(normalizedModel, 0, sizeof(normalizedModel));
  makerIndex = rawCount = dngVersion = 0;
  container = Sensa_container::Unknown;
  colors = 0;
  filters = 0;
  std::memset(xtransPattern, 0, sizeof(xtransPattern));
  std::memset(colorDescription, 0, sizeof(colorDescription));

  // Maker-note values that use a marker for "not read".
  canonColorDataVersion = canonColorDataSubVersion = 0;
  canonSpecularWhite = canonNormalWhite = 0;
  std::memset(canonChannelBlack, 0, sizeof(canonChannelBlack));
  canonMeanBlack = 0;
  canonMultiExposure[0] = canonMultiExposure[1] = 0;
  canonSensorWidth = canonSensorHeight = 0;
  canonOrientation = 0;
  canonRotationSetting = 0;
  canonWbIndex = -1;
  canonAsShotTemperature = 0;
  canonModelId = 0;
  // A left of -1 marks an area as not read, and open_datastream's in-frame check rejects it.
  const sensa_canon_area_t unsetArea = {-1, -1, 0, 0};
  canonSensorArea = canonImageArea = canonLeftMaskArea = canonTopMaskArea = canonActiveArea = unsetArea;
  canonFileInfo = -1;
  canonColorSpace = 0xFF;
  std::memset(canonFirmware, 0, sizeof(canonFirmware));
  std::memset(canonOwner, 0, sizeof(canonOwner));

  isoSpeed = shutter = aperture = focalLength = 0;
  maxApertureValue = flashValue = focalLength35mm = 0;
  // -999 marks these readings as absent.
  ambientTemperature = ambientHumidity = ambientPressure = waterDepth = acceleration = cameraElevationAngle = -999.0f;
  timestamp = 0;
  shotOrder = 0;
  rawBitsPerSample = 0;
  std::memset(bodySerial, 0, sizeof(bodySerial));
  std::memset(imageUniqueId, 0, sizeof(imageUniqueId));
  std::memset(lensMake, 0, sizeof(lensMake));
  std::memset(lensModel, 0, sizeof(lensModel));
  std::memset(lensSerial, 0, sizeof(lensSerial));
  std::memset(lensSpecification, 0, sizeof(lensSpecification));
  exifColorSpace = 0;

  progressFlags = 0;
  processWarnings = 0;

  for (int i = 0; i < 0x10000; ++i) curve[i] = uint16_t(i);
  std::memset(cblack, 0, sizeof(cblack));
  black = dataMaximum = maximum = 0;
  std::memset(linearMax, 0, sizeof(linearMax));
  std::memset(asShotMultipliers, 0, sizeof(asShotMultipliers));
  std::memset(daylightMultipliers, 0, sizeof(daylightMultipliers));
  std::memset(rgbCam, 0, sizeof(rgbCam));
  std::memset(camXyz, 0, sizeof(camXyz));
  std::memset(wbCoeffs, 0, sizeof(wbCoeffs));
  std::memset(wbCtCoeffs, 0, sizeof(wbCtCoeffs));
  rawColor = 1;

  thumbFormat = 0;
  thumbWidth = thumbHeight = 0;
  thumbLength = 0;
  thumbColors = 0;
  thumbCount = 0;
  std::memset(thumbList, 0, sizeof(thumbList));
  thumbOffset = 0;
  thumbKind = 0;
  thumbMisc = 0;

  rawImage = nullptr;
  metaLength = 0;

  byteOrder = 0;
  dataOffset = dataSize = 0;
  tiffIfdCount = 0;
  std::memset(tiffIfds, 0, sizeof(tiffIfds));
  tiffSamples = tiffBps = tiffCompression = tiffFlip = 0;
  loadFlags = 0;
  dataErrorCount = 0;
  exifBase = exifIfdPos = firstTiffBase = 0;
  rotatedWidth = rotatedLayout = 0;
  shrink = 0;
  std::memset(cr2Slices, 0, sizeof(cr2Slices));
  makernoteWalks = 0;
  rawDecoder = nullptr;
  decoderScratch->reset();

  canonExtras = {};
  canonExtras.cameraTemperature = -999.0f;
  gpsInfo = {};
  std::memset(&rawData, 0, sizeof(rawData));

  crxTrackSelected = -1;
  xmpLength = 0;
  cr3TiffLength = cr3ExifLength = 0;
  parsingCtmd = 0;
}

void Sensa::recycle() {
  // Only an owned stream is deleted; one the caller passed to open_datastream is just dropped.
  if (inputStream && streamOwned) delete inputStream;
  inputStream = nullptr;
  streamOwned = 0;

  // Owned buffers all live in the pool; release them first by name so that
  // the pointers are cleared, then sweep whatever else is registered.
  free(imageBuffer[0]);
  imageBuffer[0] = nullptr;
  // The kept raw frame is not released through the pool here; releaseKeptRawFrame frees it, and
  // only when keepRawBuffer is clear.
  if (rawAlloc != keptRawBuffer) free(rawAlloc);
  rawAlloc = nullptr;
  if (!keepRawBuffer) releaseKeptRawFrame();
  free(thumbData);
  thumbData = nullptr;
  free(metaData);
  metaData = nullptr;
  free(xmpData);
  xmpData = nullptr;
  parseCR3_Free();
  // Frees every block still registered, such as the strip arrays parse_tiff_ifd takes through
  // calloc.
  for (int i = 0; i < kPoolSlots; ++i) {
    std::free(memPool[i]);
    memPool[i] = nullptr;
  }
  resetParsedState();
  // A cancel requested during the previous open does not carry over.
  cancelFlag.store(0);
}

void Sensa::releaseKeptRawFrame() {
  std::free(keptRawBuffer);
  keptRawBuffer = nullptr;
  keptRawBytes = 0;
}

// ---- pool allocator ----------------------------------------------------------

void Sensa::registerBlock(void* block) {
  // Only the first kPoolSlots-1 slots take blocks normally; the last is kept for the overflow case
  // below.
  for (int i = 0; i < kPoolSlots - 1; ++i) {
    if (!memPool[i]) {
      memPool[i] = block;
      return;
    }
  }
  // Table full: park the block in the last slot so recycle() still frees it.
  if (!memPool[kPoolSlots - 1])
    memPool[kPoolSlots - 1] = block;
  else
    std::free(block);
  // The caller never receives the block; fail() maps this kind to SENSA_MEMPOOL_OVERFLOW and
  // recycles.
  throw SENSA_EXCEPTION_MEMPOOL;
}

// A block not in the table is ignored, so free() still releases memory that was never registered.
void Sensa::unregisterBlock(void* block) {
  for (int i = 0; i < kPoolSlots; ++i) {
    if (memPool[i] == block) {
      memPool[i] = nullptr;
      return;
    }
  }
}

void* Sensa::malloc(size_t size) {
  // Zero-byte requests throw instead of returning null, and every block carries kExtraBytes of
  // slack past the requested size.
  if (size == 0 || size > SIZE_MAX - kExtraBytes) throw SENSA_EXCEPTION_ALLOC;
  void* block = std::malloc(size + kExtraBytes);
  if (!block) throw SENSA_EXCEPTION_ALLOC;
  registerBlock(block);
  return block;
}

void* Sensa::calloc(size_t count, size_t size) {
  if (count == 0 || size == 0) throw SENSA_EXCEPTION_ALLOC;
  // Rounds the slack up to whole items: 12 bytes of slack with size 8 would give (12 + 7) / 8 = 2
  // extra items.
  const size_t extraItems = (kExtraBytes + size - 1) / size;
  // Together these checks keep count + extraItems, and its product with size, inside size_t.
  if (count > SIZE_MAX - extraItems || count + extraItems > SIZE_MAX / size) throw SENSA_EXCEPTION_ALLOC;
  void* block = std::calloc(count + extraItems, size);
  if (!block) throw SENSA_EXCEPTION_ALLOC;
  registerBlock(block);
  return block;
}

void* Sensa::realloc(void* block, size_t size) {
  if (size == 0 || size > SIZE_MAX - kExtraBytes) throw SENSA_EXCEPTION_ALLOC;
  // Unregistered first because std::realloc may move or free the block, which would leave a stale
  // entry; a null block makes this a plain pooled allocation.
  if (block) unregisterBlock(block);
  void* resized = std::realloc(block, size + kExtraBytes);
  if (!resized) {
    // The old block is still valid: keep it registered so recycle() frees it.
    if (block) registerBlock(block);
    throw SENSA_EXCEPTION_ALLOC;
  }
  registerBlock(resized);
  return resized;
}

void Sensa::free(void* block) {
  if (!block) return;
  unregisterBlock(block);
  std::free(block);
}

// ---- cancellation and damaged data ---------------------------------------------

void Sensa::setCancelFlag() {
  // Requests accumulate, and checkCancel consumes all of them with a single throw.
  cancelFlag.fetch_add(1);
}

void Sensa::clearCancelFlag() {
  cancelFlag.store(0);
}

void Sensa::checkCancel() {
  if (cancelFlag.exchange(0) != 0) throw SENSA_EXCEPTION_CANCELLED_BY_CALLBACK;
}

void Sensa::derror() {
  // Only the first error is reported. At end of stream it reports offset -1 and throws
  // SENSA_EXCEPTION_IO_EOF; otherwise it reports the current position and parsing continues. Later
  // errors are only counted.
  if (dataErrorCount == 0 && inputStream) {
    if (inputStream->eof()) {
      ++dataErrorCount;
      if (dataErrorCallback) dataErrorCallback(dataErrorCallbackData, inputStream->fname(), -1);
      throw SENSA_EXCEPTION_IO_EOF;
    }
    if (dataErrorCallback) dataErrorCallback(dataErrorCallbackData, inputStream->fname(), inputStream->tell());
  }
  ++dataErrorCount;
}

// Copies the current size, identification and colour values into rawData, and copies the output
// parameters only when outputParams is true.
void Sensa::takeRawDataSnapshot(bool outputParams) {
  rawData.sizes = *this;
  rawData.iparams = *this;
  rawData.color = *this;
  if (outputParams) rawData.ioparams = *this;
}

int Sensa::fail(Sensa_exceptions kind) {
  // Every kind sensa_exception_code lists resets the object; an unlisted kind keeps its state.
  if (sensa_exception_recycles(kind)) recycle();
  return sensa_exception_code(kind);
}

// ---- colour of a pixel -----------------------------------------------------------

namespace {
int bayerColor(unsigned filters, int row, int col) {
  // filters packs 2-bit colours for an 8-row, 2-column tile. For row 1, col 0 the index is (2 &
  // 14) | 0 = 2, giving shift 4 and bits 4-5; row 9 lands on the same bits.
  return int(filters >> ((((row << 1) & 14) | (col & 1)) << 1) & 3);
}
}  // namespace

int Sensa::fcol(int row, int col) const {
  // filters 9 selects the 6x6 pattern; adding 6 keeps indices non-negative for rows and columns
  // down to -6.
  if (filters == 9) return xtransPattern[(row + 6) % 6][(col + 6) % 6];
  return bayerColor(filters, row, col);
}

int Sensa::colorAt(int row, int col) const {
  if (filters == 0) return 6;
  if (filters < 1000) return fcol(row, col);
  // With rotatedWidth set, coordinates are mapped onto the rotated sensor grid before the lookup.
  // For rotatedWidth 10, rotatedLayout 0, row 2 and col 3, r = 9 + 2 - 1 = 10 and c = 2 + 2 = 4.
  if (rotatedWidth) {
    int r, c;
    if (rotatedLayout) {
      r = int(rotatedWidth) - 1 - col + (row >> 1);
      c = col + ((row + 1) >> 1);
    } else {
      r = int(rotatedWidth) - 1 + row - (col >> 1);
      c = row + ((col + 1) >> 1);
    }
    return bayerColor(filters, r, c);
  }
  return bayerColor(filters, row, col);
}

// ---- versions and decoder information ------------------------------------------------

const char* Sensa::version() {
  return "0.23.0-WorkInProgress";
}
int Sensa::versionNumber() {
  return 0x001700;
}
unsigned Sensa::abi_version() {
  return SENSA_ABI_VERSION;
}
int Sensa::capabilities() {
  return 192;
}

int Sensa::get_decoder_info(sensa_decoder_info_t* info) {
  // A null info gives -1, and before a decoder is chosen the call is out of order. A decoder not
  // found in the table reports "unknown" with zero flags.
  if (!info) return -1;
  if (!rawDecoder) return SENSA_OUT_OF_ORDER_CALL;
  const sensa_decoder_entry_t* entry = findDecoder(rawDecoder);
  info->decoderName = entry ? entry->name : "unknown";
  info->decoderFlags = entry ? entry->flags : 0;
  return 0;
}

#pragma once

// The raw decoding library. One Sensa object holds everything known about one
// raw file: stream, identification, geometry, levels, colour and maker-note
// data, thumbnail and the decoded raw frame. Create it once, then per file:
// open_file(), read the fields, unpack(), optionally unpack_thumb(), recycle().
//
// The object is large (the linearisation curve alone is 128 KiB); allocate it
// on the heap and reuse it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "sensa/sensa_cr3_results.h"
#include "sensa/sensa_datastream.h"
#include "sensa/sensa_errors.h"
#include "sensa/sensa_types.h"

constexpr unsigned SENSA_ABI_VERSION = 0x23000001;
constexpr int SENSA_MAX_TIFF_IFDS = 10;
constexpr int SENSA_MAX_CRX_TRACKS = 16;
constexpr int SENSA_MAX_THUMBNAILS = 8;

// rawOptions bits consulted on the Canon road.
constexpr unsigned SENSA_RAWOPTION_CR3_LARGE_FILES = 0x20000000;  // admit CR3 files over 2 GiB, cut sample tables
constexpr unsigned SENSA_RAWOPTION_CANON_ROTATION_SETTING = 0x4000000;
constexpr unsigned SENSA_RAWOPTION_NO_MAKERNOTE_ORIENTATION = 0x800000;

// progressFlags bits.
constexpr unsigned SENSA_PROGRESS_OPEN = 0x1;
constexpr unsigned SENSA_PROGRESS_IDENTIFY = 0x2;
constexpr unsigned SENSA_PROGRESS_SIZE_ADJUST = 0x4;
constexpr unsigned SENSA_PROGRESS_LOAD_RAW = 0x8;
constexpr unsigned SENSA_PROGRESS_THUMB_LOAD = 0x10000000;

struct jhead;                    // lossless JPEG stream header (decoders/ljpeg.h)
struct sensa_decoder_scratch_t;  // bit-reader state of the decoders

// What identification found the file's structure to be: TIFF directories (a
// CR2) or ISO media boxes (a CR3).
enum class Sensa_container { Unknown, Tiff, Cr3 };

class Sensa;
using sensa_decoder_fn = void (Sensa::*)();

using data_callback = void (*)(void* data, const char* file, int64_t offset);
using progress_callback = int (*)(void* data, int stage, int iteration, int expected);
using exif_parser_callback = void (*)(void* context, int tag, int type, int len, unsigned ord,
                                      Sensa_abstract_datastream* stream, int64_t base);
using pre_identify_callback = int (*)(Sensa*);
using post_identify_callback = void (*)(Sensa*);

// Writes damaged-data reports to standard error.
void default_data_callback(void* data, const char* file, int64_t offset);

class Sensa : public sensa_image_sizes_t,
              public sensa_iparams_t,
              public sensa_colordata_t,
              public sensa_output_params_t {
 public:
  explicit Sensa(unsigned flags = 0, unsigned callerAbi = SENSA_ABI_VERSION);
  Sensa(const Sensa&) = delete;
  Sensa& operator=(const Sensa&) = delete;
  virtual ~Sensa();

  // ---- life cycle --------------------------------------------------------
  int open_file(const char* name);
  // Opens a file opened before, which other objects may be reading too: each
  // reads it at a position of its own.
  int open_shared_file(std::shared_ptr<const Sensa_shared_file> file);
  int open_buffer(const void* data, size_t size);
  virtual int open_datastream(Sensa_abstract_datastream* stream);
  // Finishes opening a stream made by another opening entry; owns it on success.
  int sensa_openfile_tail(Sensa_abstract_datastream* stream);
  int unpack();
  int unpack_thumb();
  int unpack_thumb_ex(int index);
  void recycle();

  virtual int get_decoder_info(sensa_decoder_info_t* info);
  virtual void setCancelFlag();
  virtual void clearCancelFlag();
  virtual int adobe_coeff(unsigned makerIndex, const char* model, int internalOnly = 0);
  virtual int is_canon_600() { return 0; }
  // Per-plane and per-tile hooks of the CR3 decoder, virtual so planes can
  // be decoded in parallel.
  virtual void crxLoadDecodeLoop(void* img, int nPlanes);
  virtual void crxLoadFinalizeLoopE3(void* p, int planeHeight);

  static const char* version();
  static int versionNumber();
  static unsigned abi_version();
  unsigned caller_abi_version() const { return callerAbi; }
  static int capabilities();
  static const char* strerror(int errorcode) { return sensa_strerror(errorcode); }

  // Colour of a pixel: CFA index 0..3 by the filters word.
  int fcol(int row, int col) const;
  int colorAt(int row, int col) const;

  // ---- pool allocator: every block is registered and freed by recycle() ---
  void* malloc(size_t size);
  void* calloc(size_t count, size_t size);
  void* realloc(void* block, size_t size);
  void free(void* block);

  void checkCancel();
  // Reports damaged data (first report of a file only); throws at end of input.
  void derror();

  // ---- identification and parsing (used by decoders and subclasses) ------
  void identify();
  void identify_finetune_canon();
  unsigned short get2();
  unsigned get4();
  unsigned getint(int type);
  double getreal(int type);
  uint16_t sget2(const unsigned char* s) const;
  uint32_t sget4(const unsigned char* s) const;
  void tiff_get(int64_t base, unsigned* tag, unsigned* type, unsigned* count, int64_t* next);
  // 1 when a TIFF header was found and its directories read, 0 otherwise.
  [[nodiscard]] int parse_tiff(int64_t base);
  // 0 to go on with the next directory of the chain, 1 to stop.
  [[nodiscard]] int parse_tiff_ifd(int64_t base);
  void parse_exif(int64_t base);
  void parse_gps(int64_t base);
  void parse_gps_sensa(int64_t base);
  void parse_exif_interop(int64_t base);
  void get_timestamp(int reversed);
  void apply_tiff();
  void parse_makernote(int64_t base, int uptag = 0);
  void parseCanonMakernotes(unsigned tag, unsigned type, unsigned count);
  void processCanonCameraInfo(unsigned modelId, unsigned char* info, unsigned length, unsigned type);
  void setCanonBodyFeatures(unsigned modelId);

  // lossless JPEG (CR2 frames)
  [[nodiscard]] int ljpeg_start(jhead* jh, int infoOnly);
  void ljpeg_end(jhead* jh);
  uint16_t* ljpeg_row(int jrow, jhead* jh);
  int ljpeg_diff(uint16_t* table);
  unsigned getbithuff(int nbits, uint16_t* table);
  unsigned getbits(int nbits) { return getbithuff(nbits, nullptr); }
  uint16_t* make_decoder_ref(const unsigned char** cursor);
  void lossless_jpeg_load_raw();
  // Reduced-size (sRAW/mRAW) CR2 frames: recognised, not decoded.
  void canon_sraw_load_raw();

  // CR3 container and CRX frames
  // A Sensa_cr3_walk_results value.
  [[nodiscard]] int parseCR3(uint64_t start, uint64_t length, short& depth, char* path, short& trackIndex,
                             short& handlerType, uint64_t fileSize);
  [[nodiscard]] int crxParseImageHeader(const unsigned char* bytes, int trackIndex, int length);
  void selectCRXTrack();
  [[nodiscard]] int selectCRXFrame(int trackIndex, unsigned frame);
  // A Sensa_ctmd_results value.
  [[nodiscard]] int parseCR3_CTMD(int trackIndex);
  void parseCR3_Free();
  void crxLoadRaw();
  // Decodes every tile of one colour plane; 0, or -1 on damaged band data.
  [[nodiscard]] int crxDecodePlane(void* img, uint32_t planeNumber);
  // Converts one plane row of the YCbCr coding into the raw frame.
  void crxConvertPlaneLineDf(void* img, int row);

  void crop_masked_pixels();
  // Cuts the recommended crops selected by `mask` (bit 0 crop 0, bit 1 crop 1)
  // to the visible area, unsetting one that misses it or would cut away more
  // than `maxCrop` of the visible width or height; returns the mask of the
  // selected crops still set. Not used on the conversion road.
  int adjust_to_raw_inset_crop(unsigned mask, float maxCrop);

  // The geometry (sensa_image_sizes_t), identification (sensa_iparams_t),
  // colour (sensa_colordata_t) and output-parameter records are the bases
  // of this class; their fields are read as members (lib.rawWidth).

  Sensa_container container = Sensa_container::Unknown;

  // ---- working image -----------------------------------------------------
  uint16_t* imageBuffer[1] = {nullptr};  // 4-component working image (post-processing only)

  // ---- Canon maker note --------------------------------------------------
  int32_t canonColorDataVersion, canonColorDataSubVersion;
  int32_t canonSpecularWhite, canonNormalWhite;
  int32_t canonChannelBlack[4];  // R, G, B, G2
  int32_t canonMeanBlack;
  int32_t canonMultiExposure[2];
  int16_t canonSensorWidth, canonSensorHeight;
  int16_t canonOrientation;
  uint16_t canonRotationSetting;
  int32_t canonWbIndex;
  int32_t canonAsShotTemperature;
  unsigned canonModelId;
  sensa_canon_area_t canonSensorArea, canonImageArea, canonLeftMaskArea, canonTopMaskArea, canonActiveArea;
  int32_t canonFileInfo;
  uint8_t canonColorSpace;
  char canonFirmware[64], canonOwner[64];
  // Shooting, lens and AF values of the maker note that no client reads yet;
  // recycle() clears them.
  struct sensa_canon_extras_t {
    float minFocal, maxFocal;        // mm
    float maxAperture, minAperture;  // f-numbers
    int focalUnits;
    int focalType;
    float exposureCompensation;  // EV
    float cameraTemperature;     // degrees Celsius; -999 when unknown
    int afMicroAdjMode;
    float afMicroAdjValue;
    int autoLightingOptimizer, highlightTonePriority;
    float exposureCalibration;
    int lensMount;   // 0 unknown, 1 EF, 2 EF-M, 3 RF
    int lensFormat;  // 0 unknown, 1 full frame, 2 APS-C
    uint32_t record4026Value;
  } canonExtras{};

  // ---- shooting ----------------------------------------------------------
  float isoSpeed, shutter, aperture, focalLength;
  float maxApertureValue, flashValue, focalLength35mm;
  float ambientTemperature, ambientHumidity, ambientPressure, waterDepth, acceleration, cameraElevationAngle;
  time_t timestamp;
  unsigned shotOrder;
  unsigned rawBitsPerSample;
  char bodySerial[64];
  char imageUniqueId[64];
  char lensMake[128], lensModel[128], lensSerial[128];
  float lensSpecification[4];
  int exifColorSpace;  // 1 sRGB, 2 Adobe RGB, 0 unknown
  // The GPS IFD as the library reads it.
  struct sensa_gps_info_t {
    float latitude[3], longitude[3], timeStamp[3];  // degrees, minutes, seconds / h, m, s
    float altitude;                                 // metres
    char latitudeRef, longitudeRef, altitudeRef, status;
    char dateStamp[12];
    int parsed;  // 1 once a GPS IFD was read
  } gpsInfo{};

  // ---- raw-stage parameters (survive recycle) -----------------------------
  unsigned rawOptions;
  unsigned frameIndex;
  unsigned maxRawMemoryMb;
  char** customCameraStrings;
  int32_t cr3SampleLimit;
  // Non-zero: the raw frame's buffer is kept from one unpack to the next, across
  // recycle(), and reused as it is; a caller decoding frame after frame then
  // does not pay for first touching a fresh buffer each time.
  int keepRawBuffer = 0;

  unsigned progressFlags;
  unsigned processWarnings;

  // What the last open found wrong with the file's own structure, so a caller
  // can tell why a file is unusable; kept after a failed open, cleared when the
  // next open starts.
  struct sensa_open_faults_t {
    bool truncated = false;     // the file ends before data its structure points to
    unsigned damagedFrame = 0;  // first raw frame (1-based) whose place, size or header cannot be valid
    unsigned missingFrame = 0;  // first raw frame (1-based) whose data starts past the end of the file
    bool shortHeader = false;   // the file ends before the bytes identification reads

    void noteDamagedFrame(unsigned frame) {
      if (damagedFrame == 0 || frame < damagedFrame) damagedFrame = frame;
    }
  } openFaults;

  // Copies of the records as they stood after opening (sizes, identification,
  // colour) and after unpacking (all four): the state of the moment of decoding.
  sensa_rawdata_t rawData;

  // ---- thumbnail ---------------------------------------------------------
  int thumbFormat;  // 0 unknown, 1 JPEG, 2 bitmap, 6 HEVC preview block, 7 other
  uint16_t thumbWidth, thumbHeight;
  unsigned thumbLength;
  int thumbColors;
  unsigned char* thumbData;
  int thumbCount;
  sensa_thumbnail_item_t thumbList[SENSA_MAX_THUMBNAILS];
  int64_t thumbOffset;
  int thumbKind;
  unsigned thumbMisc;

  // ---- decoded frame -----------------------------------------------------
  void* rawAlloc;
  uint16_t* rawImage;
  void* metaData;
  unsigned metaLength;

  // ---- parameters of the caller -------------------------------------------
  data_callback dataErrorCallback = nullptr;
  void* dataErrorCallbackData = nullptr;
  progress_callback progressCallback = nullptr;
  void* progressCallbackData = nullptr;
  exif_parser_callback exifCallback = nullptr;
  void* exifCallbackData = nullptr;
  exif_parser_callback makernoteCallback = nullptr;
  void* makernoteCallbackData = nullptr;
  pre_identify_callback preIdentifyCallback = nullptr;
  post_identify_callback postIdentifyCallback = nullptr;

  // ---- internal state of the parsers and decoders ----------------------------
  Sensa_abstract_datastream* inputStream;
  int streamOwned;
  short byteOrder;
  int64_t dataOffset, dataSize;
  int tiffIfdCount;
  tiff_ifd_t tiffIfds[SENSA_MAX_TIFF_IFDS];
  int tiffSamples, tiffBps, tiffCompression, tiffFlip;
  int tiffSampleFormat = 0, tiffTileWidth = 0, tiffTileLength = 0;  // of the chosen raw IFD
  unsigned loadFlags;
  unsigned dataErrorCount;
  int64_t exifBase, exifIfdPos, firstTiffBase;
  uint16_t cr2Slices[3];
  int makernoteWalks;
  sensa_decoder_fn rawDecoder;
  sensa_decoder_scratch_t* decoderScratch;

  // CR3
  crx_data_header_t crxTracks[SENSA_MAX_CRX_TRACKS];
  int16_t crxTrackCount;
  int crxTrackSelected;
  unsigned xmpLength;
  char* xmpData;
  int64_t cr3TiffLength, cr3ExifLength;
  int parsingCtmd;
  // Threads the CRX decoder spreads colour planes over: 1 (the default)
  // decodes on the calling thread, so that one object per worker thread never
  // oversubscribes the cores; n uses up to n threads, 0 every hardware thread.
  // Survives recycle().
  unsigned crxDecodeThreads = 1;

 protected:
  // Maps a failure kind to its error code, recycling the object where the
  // code table says so.
  int fail(Sensa_exceptions kind);

 private:
  // Copies sizes, identification and colour into rawData, and with
  // `outputParams` also the output parameters.
  void takeRawDataSnapshot(bool outputParams);
  // The failure boundary of the public entry points: runs `body` and turns
  // whatever it throws into an error code (failure_boundary.h).
  template <typename Body>
  int atFailureBoundary(Body body);

  void resetParsedState();
  // open_file and open_shared_file: opens the stream `makeStream` makes, which
  // the object then owns.
  template <typename MakeStream>
  int openFileStream(MakeStream makeStream);
  // Raw frame buffers of at least `bytes` (plus the pool's spare bytes), in
  // large pages where possible, content undefined: the kept one, or a fresh one
  // from the pool.
  void* keptRawFrame(size_t bytes);
  void* freshRawFrame(size_t bytes);
  // Decoders write every sample of the frame, rawHeight rows of rawWidth at the
  // pitch; unpack clears everything of the `blockBytes` block around them
  // (pitch padding, spare rows, spare bytes). A decoder that cannot promise
  // to write the whole frame clears it first.
  void clearAroundRawFrame(size_t blockBytes);
  void clearRawFrame();
  void releaseKeptRawFrame();
  void registerBlock(void* block);
  void unregisterBlock(void* block);

  static constexpr int kPoolSlots = 512;
  static constexpr size_t kExtraBytes = 1024;
  void** memPool;
  // The raw buffer kept under keepRawBuffer; outside the pool, freed by the destructor.
  void* keptRawBuffer = nullptr;
  size_t keptRawBytes = 0;
  std::atomic<int64_t> cancelFlag{0};
  unsigned callerAbi;
};

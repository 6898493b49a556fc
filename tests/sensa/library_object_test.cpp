/*
 * Unit tests for the Sensa object's services outside of file decoding: the text for each error
 * code, how failure kinds map to return codes and to the recycles flag, default parameters and
 * version values, which fields recycle keeps and which it resets, inset crop clipping, the bounded
 * memory pool, the cancel flag, colour filter lookups and decoder information. Each test builds
 * its own object through makeLibrary, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "sensa/sensa.h"

namespace {

// Passing SENSA_ABI_VERSION records the caller's ABI in the object, which DefaultsAndVersions
// reads back through caller_abi_version.
std::unique_ptr<Sensa> makeLibrary(unsigned flags = 0) {
  return std::make_unique<Sensa>(flags, SENSA_ABI_VERSION);
}

// The table ends with codes that are not on the list, -10 and 42, which must fall back to the
// unknown text.
TEST(SensaErrors, EveryCodeHasItsText) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error"},
      {-1, "Unspecified error"},
      {-2, "Unsupported file format or not RAW file"},
      {-3, "Request for nonexisting image number"},
      {-4, "Out of order call of sensa function"},
      {-5, "No thumbnail in file"},
      {-6, "Unsupported thumbnail format"},
      {-7, "No input stream, or input stream closed"},
      {-8, "Decoder not implemented for this data format"},
      {-9, "Request for nonexisting thumbnail number"},
      {-100007, "Unsufficient memory"},
      {-100008, "Corrupted data or unexpected EOF"},
      {-100009, "Input/output error"},
      {-100010, "Cancelled by user callback"},
      {-100011, "Bad crop box"},
      {-100012, "Image too big for processing"},
      {-100013, "Sensa internal mempool overflowed"},
      {-100014, "Caller/library version mismatch"},
      {-10, "Unknown error code"},
      {42, "Unknown error code"},
  };
  // Streaming c.code into the failure message shows which entry failed.
  for (const auto& c : cases) EXPECT_STREQ(sensa_strerror(c.code), c.text) << c.code;
  // The static member gives the same text as the free function.
  EXPECT_STREQ(Sensa::strerror(-100013), "Sensa internal mempool overflowed");
}

// Each failure kind gives a return code and a flag saying whether the object recycles after it;
// IO_BADFILE and an unlisted value both give -1 without recycling.
TEST(SensaErrors, FailureKindsMapToCodes) {
  const struct {
    Sensa_exceptions kind;
    int code;
    bool recycles;
  } cases[] = {
      {SENSA_EXCEPTION_ALLOC, -100007, true},
      {SENSA_EXCEPTION_DECODE_RAW, -100008, true},
      {SENSA_EXCEPTION_DECODE_JPEG, -100008, true},
      {SENSA_EXCEPTION_IO_EOF, -100009, true},
      {SENSA_EXCEPTION_IO_CORRUPT, -100009, true},
      {SENSA_EXCEPTION_CANCELLED_BY_CALLBACK, -100010, true},
      {SENSA_EXCEPTION_BAD_CROP, -100011, true},
      {SENSA_EXCEPTION_IO_BADFILE, -1, false},
      {SENSA_EXCEPTION_DECODE_OTHER, -100008, true},
      {SENSA_EXCEPTION_TOOBIG, -100012, true},
      {SENSA_EXCEPTION_MEMPOOL, -100013, true},
      {SENSA_EXCEPTION_UNSUPPORTED_FORMAT, -2, true},
      {Sensa_exceptions(13), -1, false},  // unlisted kind, still inside the enum's value range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sensa_exception_code(c.kind), c.code) << c.kind;
    EXPECT_EQ(sensa_exception_recycles(c.kind), c.recycles) << c.kind;
  }
}

TEST(SensaObject, DefaultsAndVersions) {
  auto lib = makeLibrary();
  EXPECT_EQ(lib->rawOptions, 2u);
  EXPECT_EQ(lib->frameIndex, 0u);
  EXPECT_EQ(lib->maxRawMemoryMb, 2048u);
  EXPECT_EQ(lib->cr3SampleLimit, 256);
  // One CRX thread per object: a worker pool of objects must not oversubscribe the cores.
  EXPECT_EQ(lib->crxDecodeThreads, 1u);
  // Without flags, damage goes to default_data_callback.
  EXPECT_EQ(lib->dataErrorCallback, &default_data_callback);
  // 0xFFFF left with zero width is the empty-crop marker, the same one
  // InsetCropsAreCutToTheVisibleArea expects after a rejected crop.
  EXPECT_EQ(lib->insetCrops[0].left, 0xFFFF);
  EXPECT_EQ(lib->insetCrops[1].width, 0);
  // The version values are pinned exactly, so any change to them shows up here.
  EXPECT_STREQ(Sensa::version(), "0.23.0-WorkInProgress");
  EXPECT_EQ(Sensa::versionNumber(), 5888);
  EXPECT_EQ(Sensa::abi_version(), 0x23000001u);
  // Because makeLibrary passes SENSA_ABI_VERSION, the recorded caller ABI matches the library's
  // own.
  EXPECT_EQ(lib->caller_abi_version(), 0x23000001u);
  EXPECT_EQ(Sensa::capabilities(), 192);

  // Flag 0x2 leaves damaged data counted but unprinted.
  EXPECT_EQ(makeLibrary(0x2)->dataErrorCallback, nullptr);
}

// Settings made by the caller (frame index, memory limit, thread count, callbacks) keep their
// values across recycle, while values taken from a file are reset to zero or to a marker such as
// -1 or -999.
TEST(SensaObject, ParametersAndCallbacksSurviveRecycle) {
  auto lib = makeLibrary();
  lib->frameIndex = 1;
  lib->maxRawMemoryMb = 7;
  lib->crxDecodeThreads = 3;
  lib->progressCallback = [](void*, int, int, int) { return 0; };
  lib->rawWidth = 100;
  lib->canonWbIndex = 5;
  lib->canonExtras.cameraTemperature = 21.0f;
  lib->canonExtras.lensMount = 3;
  lib->gpsInfo.parsed = 1;
  lib->recycle();
  EXPECT_EQ(lib->frameIndex, 1u);
  EXPECT_EQ(lib->maxRawMemoryMb, 7u);
  EXPECT_EQ(lib->crxDecodeThreads, 3u);
  EXPECT_NE(lib->progressCallback, nullptr);
  EXPECT_EQ(lib->rawWidth, 0);
  // canonSensorArea is never set here, yet recycle still leaves it at -1.
  EXPECT_EQ(lib->canonSensorArea.left, -1);
  EXPECT_EQ(lib->canonSensorArea.top, -1);
  // Maker-note and shooting values go back to their markers.
  EXPECT_EQ(lib->canonWbIndex, -1);
  EXPECT_EQ(lib->canonExtras.cameraTemperature, -999.0f);
  EXPECT_EQ(lib->canonExtras.lensMount, 0);
  EXPECT_EQ(lib->gpsInfo.parsed, 0);
}

TEST(SensaObject, InsetCropsAreCutToTheVisibleArea) {
  const struct {
    sensa_inset_crop_t crop;
    unsigned mask;
    float maxCrop;
    sensa_inset_crop_t expected;
    int kept;
  } cases[] = {
      {{20, 10, 200, 100}, 1, 0.5f, {20, 10, 200, 100}, 1},       // inside: unchanged
      {{0, 0, 300, 200}, 1, 0.5f, {10, 8, 240, 160}, 1},          // larger: cut to the visible area
      {{200, 10, 200, 100}, 1, 0.5f, {0xFFFF, 0xFFFF, 0, 0}, 0},  // keeps 50 of 240 columns
      {{200, 10, 200, 100}, 1, 0.9f, {200, 10, 50, 100}, 1},
      {{300, 10, 20, 20}, 1, 1.0f, {0xFFFF, 0xFFFF, 0, 0}, 0},  // misses the visible area
      {{0, 0, 300, 200}, 2, 0.5f, {0, 0, 300, 200}, 0},         // not selected: untouched
  };
  for (const auto& c : cases) {
    auto lib = makeLibrary();
    // The comma operator just sets all four fields in one statement.
    lib->leftMargin = 10, lib->topMargin = 8, lib->width = 240, lib->height = 160;
    lib->insetCrops[0] = c.crop;
    // The returned count of kept crops is checked together with all four fields.
    EXPECT_EQ(lib->adjust_to_raw_inset_crop(c.mask, c.maxCrop), c.kept) << c.crop.left << " " << c.maxCrop;
    const sensa_inset_crop_t& got = lib->insetCrops[0];
    EXPECT_EQ(got.left, c.expected.left) << c.crop.left << " " << c.maxCrop;
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.width, c.expected.width) << c.crop.left << " " << c.maxCrop;
    EXPECT_EQ(got.height, c.expected.height);
  }
}

TEST(SensaPool, The512thLiveBlockOverflowsAndIsStillReleased) {
  auto lib = makeLibrary();
  // 511 live blocks fill the pool; the next malloc throws MEMPOOL instead of returning a pointer.
  for (int i = 0; i < 511; ++i) ASSERT_NE(lib->malloc(16), nullptr);
  try {
    lib->malloc(16);
    FAIL() << "the pool accepted a 512th block";
  } catch (Sensa_exceptions kind) {
    EXPECT_EQ(kind, SENSA_EXCEPTION_MEMPOOL);
  }
  // Everything, the overflowing block included, goes with recycle (LeakSanitizer checks it).
  lib->recycle();
  // Once recycle has run, a full 511 blocks fit again, so recycle emptied every slot.
  for (int i = 0; i < 511; ++i) lib->malloc(16);
  lib->recycle();
}

// 2000 allocate-and-free pairs go far past 511, so a freed slot must return to the pool. realloc
// grows an 8-byte block to 1 MiB.
TEST(SensaPool, FreedSlotsAreReusedAndBadSizesRejected) {
  auto lib = makeLibrary();
  for (int i = 0; i < 2000; ++i) lib->free(lib->calloc(3, 5));
  void* grown = lib->realloc(lib->malloc(8), 1 << 20);
  ASSERT_NE(grown, nullptr);
  lib->free(grown);
  // A size of zero, a count times size that overflows size_t (SIZE_MAX / 2 times 4), or a size
  // close to SIZE_MAX all throw instead of returning.
  EXPECT_THROW(lib->malloc(0), Sensa_exceptions);
  EXPECT_THROW(lib->calloc(SIZE_MAX / 2, 4), Sensa_exceptions);
  EXPECT_THROW(lib->malloc(SIZE_MAX - 10), Sensa_exceptions);
}

TEST(SensaObject, CancelFlagIsConsumedOnce) {
  auto lib = makeLibrary();
  // With no flag set, checkCancel does nothing.
  lib->checkCancel();
  lib->setCancelFlag();
  lib->setCancelFlag();
  // Two sets give only one throw. After that throw the flag is cleared, so the next check passes.
  EXPECT_THROW(lib->checkCancel(), Sensa_exceptions);
  EXPECT_NO_THROW(lib->checkCancel());
  lib->setCancelFlag();
  // clearCancelFlag withdraws a cancel that is still pending.
  lib->clearCancelFlag();
  EXPECT_NO_THROW(lib->checkCancel());
}

TEST(SensaColour, BayerRuleRepeatsEveryTwoRows) {
  auto lib = makeLibrary();
  lib->filters = 0x94949494;
  for (int row = 0; row < 8; row += 2) {
    // Every even row matches row 0 and every odd row matches row 1, so the colours repeat with a
    // period of two rows.
    EXPECT_EQ(lib->fcol(row, 0), 0);
    EXPECT_EQ(lib->fcol(row, 1), 1);
    EXPECT_EQ(lib->fcol(row + 1, 0), 1);
    EXPECT_EQ(lib->fcol(row + 1, 1), 2);
  }
  lib->filters = 0xB4B4B4B4;  // R G / G2 B
  EXPECT_EQ(lib->colorAt(0, 0), 0);
  EXPECT_EQ(lib->colorAt(0, 1), 1);
  EXPECT_EQ(lib->colorAt(1, 0), 3);
  EXPECT_EQ(lib->colorAt(1, 1), 2);
  lib->filters = 0;
  // With filters at zero, the tested position gives 6.
  EXPECT_EQ(lib->colorAt(5, 7), 6);
}

TEST(SensaObject, DecoderInfoNeedsAChosenDecoder) {
  auto lib = makeLibrary();
  sensa_decoder_info_t info{};
  // A null output gives -1. With no decoder chosen yet the result is -4, the out-of-order code.
  EXPECT_EQ(lib->get_decoder_info(nullptr), -1);
  EXPECT_EQ(lib->get_decoder_info(&info), -4);
  lib->rawDecoder = &Sensa::lossless_jpeg_load_raw;
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "lossless_jpeg_load_raw()");
  // The flags are pinned exactly; crxLoadRaw reports none.
  EXPECT_EQ(info.decoderFlags, 0x10050u);
  lib->rawDecoder = &Sensa::crxLoadRaw;
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "crxLoadRaw()");
  EXPECT_EQ(info.decoderFlags, 0u);
  lib->rawDecoder = &Sensa::canon_sraw_load_raw;
  ASSERT_EQ(lib->get_decoder_info(&info), 0);
  EXPECT_STREQ(info.decoderName, "canon_sraw_load_raw()");
}

}  // namespace

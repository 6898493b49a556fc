// The CR3 frame decoder: reads the frame header of the selected track's
// sample, then decodes the colour planes (in parallel when allowed), each
// tile of a plane line by line through its subbands and inverse wavelet.

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "decoders/crx_convert.h"
#include "decoders/crx_image.h"
#include "decoders/crx_wavelet.h"
#include "sensa/sensa.h"

namespace {

// The per-plane working memory, carved from one block and reused by every tile
// of the plane: band states, their file windows and lines, and the wavelet rows.
struct CrxPlaneWork {
  CrxBandParam* params = nullptr;
  uint8_t* windows = nullptr;
  int32_t* bandLines = nullptr;  // per band: line buffer, two decoding lines, k store
  int32_t* waveletLines = nullptr;
  int32_t maxCols = 0;
};

int32_t widestLine(const CrxImage* img, int32_t planeNumber) {
  int32_t widest = img->tileWidth;
  for (int32_t i = 0; i < img->tileCount(); ++i) {
    const CrxPlaneComp& plane = img->tileTable[i].planeComps[planeNumber];
    widest = std::max(widest, img->tileTable[i].pixelsAcross);
    for (int32_t b = 0; b < img->bandCount; ++b) widest = std::max(widest, plane.bands[b].bandCols);
  }
  return widest;
}

constexpr size_t kBandLinesPerBand = 4;  // line buffer, two decoding lines, k store

CrxPlaneWork allocatePlaneWork(CrxImage* img, int32_t planeNumber) {
  CrxPlaneWork work;
  work.maxCols = widestLine(img, planeNumber) + 2;
  const size_t line = size_t(work.maxCols);
  const size_t paramBytes = sizeof(CrxBandParam) * size_t(img->bandCount);
  const size_t windowBytes = size_t(kCrxWindowBytes) * size_t(img->bandCount);
  const size_t bandLineBytes = sizeof(int32_t) * kBandLinesPerBand * line * size_t(img->bandCount);
  const size_t waveletBytes = sizeof(int32_t) * kCrxWaveletLinesPerLevel * line * size_t(img->waveletLevels);
  auto* block = static_cast<uint8_t*>(img->blocks.allocate(paramBytes + windowBytes + bandLineBytes + waveletBytes));
  work.params = reinterpret_cast<CrxBandParam*>(block);
  for (int32_t b = 0; b < img->bandCount; ++b) new (&work.params[b]) CrxBandParam();
  work.windows = block + paramBytes;
  work.bandLines = reinterpret_cast<int32_t*>(block + paramBytes + windowBytes);
  work.waveletLines = reinterpret_cast<int32_t*>(block + paramBytes + windowBytes + bandLineBytes);
  return work;
}

// crxSetupSubbandData: line buffers for every band, a line state and the first
// window of data for every band that has data.
void setupSubbands(CrxImage* img, CrxPlaneComp* plane, CrxPlaneWork& work) {
  const size_t line = size_t(work.maxCols);
  for (int32_t b = 0; b < img->bandCount; ++b) {
    CrxSubband& band = plane->bands[b];
    int32_t* lines = work.bandLines + kBandLinesPerBand * line * size_t(b);
    band.lineBuffer = lines;
    band.lineState = nullptr;
    if (band.codedBytes == 0) continue;
    CrxBandParam* param = &work.params[b];
    *param = CrxBandParam();
    param->cols = band.bandCols;
    param->rows = band.bandRows;
    param->lineStore = lines + line;
    std::fill(param->lineStore, param->lineStore + 2 * line, 0);
    const bool partial = b == 0 && plane->partialCoding;
    param->partialCoding = partial;
    param->roundingMask = partial ? plane->roundingMask : 0;
    if (!partial) {
      param->kStore = lines + 3 * line;
      std::fill(param->kStore, param->kStore + line, 0);
    }
    param->bitStream.open(img->stream, work.windows + size_t(kCrxWindowBytes) * size_t(b), band.bandFileOffset,
                          band.codedBytes);
    band.lineState = param;
  }
}

// Decodes plane `planeNumber` of one tile into the frame; returns the lines
// written, fewer than the tile's when its data is damaged.
int32_t decodeTilePlane(CrxImage* img, CrxTile& tile, int32_t planeNumber, int32_t outRow, int32_t outCol,
                        CrxPlaneWork& work) {
  CrxPlaneComp& plane = tile.planeComps[planeNumber];
  setupSubbands(img, &plane, work);
  if (img->waveletLevels == 0) {
    CrxSubband& band = plane.bands[0];
    // A band without data decodes as zero lines, so every sample of the
    // tile is written.
    if (!band.lineState) std::fill(band.lineBuffer, band.lineBuffer + band.bandCols, 0);
    for (int32_t k = 0; k < tile.pixelsDown; ++k) {
      const int32_t* line = band.lineState ? crxDecodeLineInPlace(band.lineState) : band.lineBuffer;
      if (!line) return k;
      crxConvertPlaneLine(img, outRow + k, outCol, planeNumber, line, tile.pixelsAcross);
    }
    return tile.pixelsDown;
  }
  CrxPlaneWavelet wavelet;
  crxIdwt53FilterSetup(&wavelet, &plane, &tile, img->waveletLevels, work.waveletLines, work.maxCols);
  if (crxIdwt53FilterInitialize(&wavelet) != 0) return 0;
  for (int32_t k = 0; k < tile.pixelsDown; ++k) {
    const int32_t* line = crxIdwt53FilterGetLine(&wavelet, img->waveletLevels - 1);
    if (!line) return k;
    crxConvertPlaneLine(img, outRow + k, outCol, planeNumber, line, tile.pixelsAcross);
  }
  return tile.pixelsDown;
}

}  // namespace

int Sensa::crxDecodePlane(void* p, uint32_t planeNumber) {
  auto* img = static_cast<CrxImage*>(p);
  const auto plane = int32_t(planeNumber);
  CrxPlaneWork work = allocatePlaneWork(img, plane);
  for (int32_t tileIndex = 0; tileIndex < img->tileCount(); ++tileIndex) {
    checkCancel();
    CrxTile& tile = img->tileTable[tileIndex];
    const int32_t outRow = tileIndex / img->tilesAcross * img->tileHeight;
    const int32_t outCol = tileIndex % img->tilesAcross * img->tileWidth;
    const int32_t written = decodeTilePlane(img, tile, plane, outRow, outCol, work);
    if (written < tile.pixelsDown) {
      // The frame buffer is not cleared beforehand: the plane's samples that
      // damaged data leaves undecoded are set to zero here.
      for (int32_t t = tileIndex; t < img->tileCount(); ++t) {
        const CrxTile& rest = img->tileTable[t];
        const int32_t row = t / img->tilesAcross * img->tileHeight;
        const int32_t col = t % img->tilesAcross * img->tileWidth;
        for (int32_t k = t == tileIndex ? written : 0; k < rest.pixelsDown; ++k)
          crxClearPlaneLine(img, row + k, col, plane, rest.pixelsAcross);
      }
      return -1;
    }
  }
  return 0;
}

namespace {

unsigned decoderThreads(unsigned requested, int jobs) {
  unsigned threads = requested ? requested : std::max(1u, std::thread::hardware_concurrency());
  return std::min<unsigned>(threads, unsigned(std::max(jobs, 1)));
}

// Runs job(i) for i in `order` on up to `threads` threads (the calling thread
// included). An exception of a job stops the others from starting new jobs and
// is rethrown here, on the calling thread, after every thread has ended.
template <typename Job>
void runParallel(const std::vector<int>& order, unsigned threads, Job job) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(order.size());
  auto worker = [&]() {
    for (;;) {
      if (failed.load()) return;
      const size_t slot = next.fetch_add(1);
      if (slot >= order.size()) return;
      try {
        job(order[slot]);
      } catch (...) {
        errors[slot] = std::current_exception();
        failed.store(true);
      }
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling thread still works through the jobs
    }
  }
  worker();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace

void Sensa::crxLoadDecodeLoop(void* p, int nPlanes) {
  auto* img = static_cast<CrxImage*>(p);
  const unsigned threads = decoderThreads(crxDecodeThreads, nPlanes);
  if (threads <= 1) {
    for (int plane = 0; plane < nPlanes; ++plane)
      if (crxDecodePlane(img, uint32_t(plane)) != 0) derror();
    return;
  }
  // Planes on the same raw rows share cache lines: start with planes of
  // different rows so that concurrent planes rarely write the same lines.
  std::vector<int> order(static_cast<size_t>(nPlanes));
  for (int plane = 0; plane < nPlanes; ++plane) order[size_t(plane)] = plane;
  if (img->planeCount == 4)
    std::stable_sort(order.begin(), order.end(), [img](int a, int b) {
      return (img->planeOutput[a] % img->rawRowSamples) < (img->planeOutput[b] % img->rawRowSamples);
    });
  std::vector<int> results(size_t(nPlanes), 0);
  runParallel(order, threads, [&](int plane) { results[size_t(plane)] = crxDecodePlane(img, uint32_t(plane)); });
  // Damaged planes are reported on the calling thread, in plane order.
  for (int plane = 0; plane < nPlanes; ++plane)
    if (results[size_t(plane)] != 0) derror();
}

void Sensa::crxConvertPlaneLineDf(void* p, int row) {
  crxConvertYCbCrRow(static_cast<CrxImage*>(p), row);
}

void Sensa::crxLoadFinalizeLoopE3(void* p, int planeHeight) {
  auto* img = static_cast<CrxImage*>(p);
  const unsigned threads = decoderThreads(crxDecodeThreads, planeHeight);
  if (threads <= 1) {
    for (int row = 0; row < planeHeight; ++row) crxConvertPlaneLineDf(img, row);
    return;
  }
  // Bands of rows, a few per thread, so that threads write distant rows.
  const int bands = int(threads) * 4;
  std::vector<int> order(static_cast<size_t>(bands));
  for (int b = 0; b < bands; ++b) order[size_t(b)] = b;
  runParallel(order, threads, [&](int b) {
    const int first = int(int64_t(planeHeight) * b / bands);
    const int last = int(int64_t(planeHeight) * (b + 1) / bands);
    for (int row = first; row < last; ++row) crxConvertPlaneLineDf(img, row);
  });
}

void Sensa::crxLoadRaw() {
  if (crxTrackSelected < 0 || crxTrackSelected >= SENSA_MAX_CRX_TRACKS || !inputStream)
    throw SENSA_EXCEPTION_IO_CORRUPT;
  crx_data_header_t header = crxTracks[crxTrackSelected];
  if (dataSize < header.frameHeaderSize) derror();
  if (header.planeCount == 4) {
    header.frameWidth >>= 1;
    header.frameHeight >>= 1;
    header.tileWidthPixels >>= 1;
    header.tileHeightPixels >>= 1;
  }
  if (header.bitsPerSample < 1 || header.bitsPerSample > 16) throw SENSA_EXCEPTION_IO_CORRUPT;
  maximum = (1u << header.bitsPerSample) - 1;

  auto img = std::make_unique<CrxImage>();
  img->stream = inputStream;
  // The header is read whole; it cannot be larger than what the file holds
  // after the sample start.
  const int64_t headerBytes = header.frameHeaderSize;
  if (headerBytes <= 0 || dataOffset < 0 || headerBytes > inputStream->size() - dataOffset)
    throw SENSA_EXCEPTION_IO_EOF;
  auto* headerData = static_cast<uint8_t*>(img->blocks.allocate(size_t(headerBytes)));
  if (inputStream->read_at(headerData, size_t(headerBytes), dataOffset) != size_t(headerBytes))
    throw SENSA_EXCEPTION_IO_EOF;

  const size_t rowSamples = rawPitch ? rawPitch / 2 : rawWidth;
  const uint64_t memoryLimit = uint64_t(maxRawMemoryMb) << 20;
  if (crxSetupImageData(header, img.get(), rawImage, rowSamples, rawHeight, dataOffset, dataSize, memoryLimit) != 0)
    throw SENSA_EXCEPTION_IO_CORRUPT;
  if (crxReadImageHeaders(header, img.get(), headerData, headerBytes) != 0) throw SENSA_EXCEPTION_IO_CORRUPT;
  // The planes cover the frame unless the headers describe a smaller one.
  const size_t sites = img->planeCount == 4 ? 2 : 1;
  if (sites * size_t(img->planeCols) < rawWidth || sites * size_t(img->planeRows) < rawHeight) clearRawFrame();

  crxLoadDecodeLoop(img.get(), img->planeCount);
  if (img->codingType == 3) crxLoadFinalizeLoopE3(img.get(), img->planeRows);
}

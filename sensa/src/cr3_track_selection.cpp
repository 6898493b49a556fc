#include <algorithm>

#include "cr3_thumbnail_list.h"
#include "sensa/sensa.h"

// Chooses the raw track and sample the CRX decoder will read. A Dual Pixel
// CR3 stores its two frames either as one raw track with two samples or as
// two raw tracks of the same size; frameIndex picks the sample in the first
// layout and the track in the second. JPEG and timed-metadata tracks follow
// the chosen sample number where they have it.

namespace {

// Bayer layouts by CMP1 CFA code: R G / G B, G R / B G, G B / R G, B G / G R.
constexpr unsigned kFiltersByCfaCode[4] = {0x94949494, 0x61616161, 0x49494949, 0x16161616};
// bits x width x height of a raw track smaller than this is not a frame.
constexpr int64_t kMinRawWeight = 8;
constexpr float kNeutralMultiplier = 1024.0f;

// Raw tracks compete by bits x pixels.
int64_t rawWeight(const crx_data_header_t& track) {
  return int64_t(track.bitsPerSample) * track.frameWidth * track.frameHeight;
}

// Samples of a track holding several frames, 0 for a single-frame track.
int32_t frameCount(const crx_data_header_t& track) {
  return track.samplesInTrack >= 2 ? track.samplesInTrack : 0;
}

int64_t ifdArea(const tiff_ifd_t& ifd) {
  return int64_t(ifd.ifdWidth) * ifd.ifdHeight;
}

// Where sample `sample` of a track lies and how many bytes it has; false when
// the track's tables cannot tell.
bool locateSample(const crx_data_header_t& track, unsigned sample, int64_t& offset, uint32_t& bytes) {
  if (track.samplesInTrack <= 0 || sample >= unsigned(track.samplesInTrack)) return false;
  // Chunk offsets, at least one sample-to-chunk entry and the sample sizes are all needed.
  if (track.chunkTotal <= 0 || !track.chunkOffsetTable) return false;
  if (track.chunkMapCount <= 0 || !track.chunkMapTable) return false;
  if (track.uniformSampleSize == 0 && !track.sampleSizeTable) return false;

  // Samples are stored chunk after chunk; each sample-to-chunk entry gives
  // the samples per chunk from its first chunk (1-based) on.
  int32_t entry = 0;
  uint64_t firstSample = 0;
  for (int32_t chunk = 0; chunk < track.chunkTotal; ++chunk) {
    uint64_t position = uint64_t(track.chunkOffsetTable[chunk]);
    while (entry + 1 < track.chunkMapCount && track.chunkMapTable[(entry + 1) * 3] == uint32_t(chunk) + 1) ++entry;
    const uint32_t samplesInChunk = track.chunkMapTable[entry * 3 + 1];
    // The wanted sample lies in this chunk or a later one: every sample
    // visited is below it, so the size table is never read past its end.
    for (uint64_t s = firstSample; s < firstSample + samplesInChunk; ++s) {
      const uint32_t size = track.uniformSampleSize ? uint32_t(track.uniformSampleSize) : track.sampleSizeTable[s];
      if (s == sample) {
        offset = int64_t(position);
        bytes = size;
        return true;
      }
      position += size;
    }
    firstSample += samplesInChunk;
  }
  return false;
}

// Whether a frame's sample cannot hold a frame: it lies at the file's start
// (where the file-type box is) or is smaller than the frame header it must begin with.
bool impossibleFrameSample(const crx_data_header_t& track, int64_t offset, uint32_t bytes) {
  return offset <= 0 || bytes == 0 || uint32_t(track.frameHeaderSize) > bytes;
}

}  // namespace

int Sensa::selectCRXFrame(int trackIndex, unsigned frame) {
  if (trackIndex < 0 || trackIndex >= SENSA_MAX_CRX_TRACKS) return -1;
  crx_data_header_t& track = crxTracks[trackIndex];
  int64_t offset = 0;
  uint32_t bytes = 0;
  if (!locateSample(track, frame, offset, bytes)) return -1;
  track.frameFileOffset = offset;
  track.frameBytes = bytes;
  return 0;
}

void Sensa::selectCRXTrack() {
  if (crxTrackCount < 0) return;
  const int lastTrack = std::min<int>(crxTrackCount, SENSA_MAX_CRX_TRACKS - 1);

  int64_t maxWeight = 0;
  for (int t = 0; t <= lastTrack; ++t)
    if (crxTracks[t].trackKind == 1) maxWeight = std::max(maxWeight, rawWeight(crxTracks[t]));
  if (maxWeight < kMinRawWeight) return;

  auto isMainTrack = [&](int t) { return crxTracks[t].trackKind == 1 && rawWeight(crxTracks[t]) == maxWeight; };
  int mainTracks = 0;
  int32_t maxFrames = 0;
  for (int t = 0; t <= lastTrack; ++t) {
    if (!isMainTrack(t)) continue;
    ++mainTracks;
    maxFrames = std::max(maxFrames, frameCount(crxTracks[t]));
  }
  // Several frame-sized tracks, one of them with several samples: no
  // reading of frameIndex fits that layout.
  if (mainTracks >= 2 && maxFrames != 0) return;

  // Every frame of the file, not only the chosen one: a frame whose sample
  // cannot be valid makes the file damaged, whichever frame is opened.
  const int64_t fileSize = inputStream->size();
  unsigned ordinal = 0;
  for (int t = 0; t <= lastTrack; ++t) {
    if (!isMainTrack(t)) continue;
    const crx_data_header_t& track = crxTracks[t];
    const unsigned samples = maxFrames ? unsigned(maxFrames) : 1;
    for (unsigned sample = 0; sample < samples; ++sample) {
      int64_t offset = track.frameFileOffset;
      uint32_t bytes = track.frameBytes;
      const bool located = sample == 0 || locateSample(track, sample, offset, bytes);
      ++ordinal;
      if (located && offset >= fileSize) {
        openFaults.truncated = true;
        if (openFaults.missingFrame == 0) openFaults.missingFrame = ordinal;
      } else if (!located || impossibleFrameSample(track, offset, bytes))
        openFaults.noteDamagedFrame(ordinal);
    }
    if (maxFrames) break;
  }

  const unsigned trackPick = maxFrames ? 0 : frameIndex;
  const unsigned framePick = maxFrames ? frameIndex : 0;
  int chosen = -1;
  ordinal = 0;
  for (int t = 0; t <= lastTrack; ++t) {
    if (!isMainTrack(t)) continue;
    chosen = t;
    if (ordinal++ == trackPick) break;
  }
  crx_data_header_t& raw = crxTracks[chosen];

  const unsigned frame = std::min(framePick, unsigned(frameCount(raw)));
  if (frame > 0 && selectCRXFrame(chosen, frame) != 0) return;
  // The frame header must lie inside the sample it describes.
  if (raw.frameFileOffset < 0 || uint32_t(raw.frameHeaderSize) > raw.frameBytes) return;

  unsigned largestJpeg = 0;
  int ctmdParsed = 0;
  for (int t = 0; t <= lastTrack; ++t) {
    crx_data_header_t& track = crxTracks[t];
    const unsigned sample = std::min(frame, unsigned(std::max(track.samplesInTrack, 0)));
    // A track whose sample cannot be located keeps its first one.
    if (sample > 0 && sample < unsigned(track.samplesInTrack)) static_cast<void>(selectCRXFrame(t, sample));
    if (track.trackKind == 2 && track.frameBytes > largestJpeg) {
      largestJpeg = track.frameBytes;
      thumbOffset = track.frameFileOffset;
      thumbLength = track.frameBytes;
      addCr3ThumbnailEntry(*this, thumbOffset, thumbLength, 0, 0);
    } else if (track.trackKind == 3) {
      // Counted whatever the parse found: a damaged record still makes a CTMD track.
      static_cast<void>(parseCR3_CTMD(t));
      ++ctmdParsed;
    }
  }

  const int32_t frames = frameCount(raw);
  rawCount = unsigned(frames ? frames : mainTracks);
  dataOffset = raw.frameFileOffset;
  dataSize = raw.frameBytes;
  rawWidth = uint16_t(raw.frameWidth);
  rawHeight = uint16_t(raw.frameHeight);
  rawDecoder = &Sensa::crxLoadRaw;
  tiffBps = raw.codingType == 3 ? raw.medianBitDepth : raw.bitsPerSample;
  filters = kFiltersByCfaCode[raw.cfaCode & 3];
  crxTrackSelected = chosen;

  // Orientation of the largest TIFF directory read (the first on ties).
  const int ifds = std::min(tiffIfdCount, SENSA_MAX_TIFF_IFDS);
  if (ifds > 0) {
    int largest = 0;
    for (int i = 1; i < ifds; ++i)
      if (ifdArea(tiffIfds[i]) > ifdArea(tiffIfds[largest])) largest = i;
    flip = tiffIfds[largest].ifdFlip;
  }

  // A multiple exposure has no single white balance.
  if (ctmdParsed == 1 && canonMultiExposure[0] && canonMultiExposure[1])
    std::fill(std::begin(asShotMultipliers), std::end(asShotMultipliers), kNeutralMultiplier);
}

#pragma once

// Turns one decoded raw frame into a DNG file.

#include "assembly/sensa_crop.h"
#include "exif/sensa_exif.h"

#include <dng/dng_auto_ptr.h>
#include <dng/dng_exif.h>
#include <dng/dng_host.h>
#include <dng/dng_matrix.h>
#include <dng/dng_orientation.h>
#include <dng/dng_simple_image.h>
#include <dng/dng_stream.h>

#include <QByteArray>
#include <QString>

#include <cstddef>

// Flag bits of a job that DNG assembly reads.
constexpr unsigned kDngFlagCompressed = 0x1;
constexpr unsigned kDngFlagEmbedProfile = 0x4;

// Writes `image` (the frame, 1 plane of 16-bit samples, raw size) as a DNG at
// `outPath` with levels, crop, colour data and profile, `exif`, the maker note
// as "Adobe"/"MakN" private data and previews from `preview`. `blacks` holds
// the black level per colour index (R, G, B, G2), or is null when the black was
// subtracted. Takes `exif` (emptied on entry). `image` stays with the caller on
// every exit, normal or exception. Failures throw dng_exception; the output
// name then holds no partial file. Returns 0.
int createDNG(const QString& outPath, const QString& srcName, unsigned flags, const int* blacks, int white,
              const dng_orientation& orientation, double baselineExposure, const sensa_crop_t& crop,
              const char* cameraName, const dng_vector& neutral, const dng_matrix& calibration,
              const QByteArray& preview, const EXIF_Table_MN& makerNote, AutoPtr<dng_simple_image>& image,
              AutoPtr<dng_exif>& exif, dng_host* host);

// The same, writing the DNG into `stream` (a file or a memory stream).
int createDNG(dng_stream& stream, const QString& srcName, unsigned flags, const int* blacks, int white,
              const dng_orientation& orientation, double baselineExposure, const sensa_crop_t& crop,
              const char* cameraName, const dng_vector& neutral, const dng_matrix& calibration,
              const QByteArray& preview, const EXIF_Table_MN& makerNote, AutoPtr<dng_simple_image>& image,
              AutoPtr<dng_exif>& exif, dng_host* host);

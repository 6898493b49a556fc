#include "assembly/dng_assembly.h"
#include "assembly/hue_sat_fill.h"

#include "assembly/camera_tables.h"
#include "assembly/dng_crop_area.h"
#include "assembly/maker_note_private_data.h"

#include <dng/dng_camera_profile.h>
#include <dng/dng_exception.h>
#include <dng/dng_image_writer.h>
#include <dng/dng_metadata.h>
#include <dng/dng_negative.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr char kProfileCopyright[] = "Copyright 2022 Sensa LLC";
// The embedded standard profile is ours: its matrices come from the camera tables
// and its hue/saturation and look tables are neutral, so it carries our name and
// our calibration signature, which the camera calibration shares while it is embedded.
constexpr char kStandardProfileName[] = "Twindle Standard";
constexpr char kStandardProfileSignature[] = "com.sensa.twindle";
constexpr char kPlainProfileName[] = "Embedded";
constexpr char kPlainSignature[] = "com.sensa";

// Active area and default crop of the frame (dng_crop_area.h); nothing is set
// when the frame has none.
void setActiveArea(dng_negative& negative, const camera_profile_t* record, const sensa_crop_t& crop, uint32 imageWidth,
                   uint32 imageHeight, dng_point& origin) {
  const TWD_DngCropArea area = dngCropArea(record, crop, imageWidth, imageHeight);
  if (!area.valid) return;
  negative.SetActiveArea(dng_rect(area.activeTop, area.activeLeft, area.activeBottom, area.activeRight));
  negative.SetDefaultCropOrigin(uint32(area.cropOriginH), uint32(area.cropOriginV));
  negative.SetDefaultCropSize(uint32(area.cropWidth), uint32(area.cropHeight));
  origin = dng_point(area.activeTop, area.activeLeft);
}

// Colour index (0 R, 1 G, 2 B, 3 G2) at pattern position 0..3 of the 2 x 2
// pattern that starts at the active area's origin.
int colourAt(const sensa_crop_t& crop, const dng_point& origin, int position) {
  const int row = (origin.v + (position >> 1)) & 1;
  const int col = (origin.h + (position & 1)) & 1;
  return crop.cfaColors[row * 2 + col];
}

// The Bayer phase of the pattern at the active area's origin, as the negative
// numbers it. A pattern that is not red, blue and two greens cannot be written.
uint32 bayerPhase(const sensa_crop_t& crop, const dng_point& origin) {
  int plane[4];
  for (int p = 0; p < 4; ++p) {
    const int c = colourAt(crop, origin, p);
    plane[p] = c == 3 ? 1 : c;
  }
  const struct {
    int pattern[4];
    uint32 phase;
  } phases[] = {{{1, 0, 2, 1}, 0}, {{0, 1, 1, 2}, 1}, {{2, 1, 1, 0}, 2}, {{1, 2, 0, 1}, 3}};
  for (const auto& candidate : phases)
    if (std::equal(plane, plane + 4, candidate.pattern)) return candidate.phase;
  ThrowBadFormat("The raw frame has no Bayer pattern");
}

dng_matrix matrixOf(const float (&values)[9]) {
  dng_matrix m(3, 3);
  for (uint32 i = 0; i < 9; ++i) m[i / 3][i % 3] = double(values[i]);
  return m;
}

AutoPtr<dng_camera_profile> makeProfile(const camera_profile_t* record, bool embedProfile) {
  AutoPtr<dng_camera_profile> profile(new dng_camera_profile);
  const bool embed = record && embedProfile;
  if (record) {
    profile->SetColorMatrix1(matrixOf(record->colorMatrix1));
    profile->SetColorMatrix2(matrixOf(record->colorMatrix2));
    profile->SetCalibrationIlluminant1(lsStandardLightA);
    profile->SetCalibrationIlluminant2(lsD65);
  }
  if (!embed) {
    profile->SetProfileCalibrationSignature(kPlainSignature);
    profile->SetName(kPlainProfileName);
    return profile;
  }
  profile->SetForwardMatrix1(matrixOf(record->forwardMatrix1));
  profile->SetForwardMatrix2(matrixOf(record->forwardMatrix2));
  profile->SetProfileCalibrationSignature(kStandardProfileSignature);
  profile->SetName(kStandardProfileName);
  profile->SetCopyright(kProfileCopyright);
  profile->SetEmbedPolicy(pepAllowCopying);
  const int* hs = record->hueSatDivisions;
  dng_hue_sat_map hueSat1, hueSat2, look;
  if (fillMap(hueSat1, hs[0], hs[1], hs[2], record->hueSat1, record->hueSat1Count) &&
      fillMap(hueSat2, hs[0], hs[1], hs[2], record->hueSat2, record->hueSat2Count)) {
    profile->SetHueSatDeltas1(hueSat1);
    profile->SetHueSatDeltas2(hueSat2);
  }
  const int* ld = record->lookDivisions;
  if (fillMap(look, ld[0], ld[1], ld[2], record->look, record->lookCount)) profile->SetLookTable(look);
  return profile;
}

// Lends the caller's frame to the negative and takes it back when the negative
// is done with it, also when an exception unwinds: the negative never deletes it.
class Stage1Loan {
 public:
  Stage1Loan(dng_negative& negative, dng_simple_image* image) : negative_(negative) {
    AutoPtr<dng_image> lent(image);
    negative.SetStage1Image(lent);
  }
  ~Stage1Loan() { negative_.ReleaseStage1Image(); }
  Stage1Loan(const Stage1Loan&) = delete;
  Stage1Loan& operator=(const Stage1Loan&) = delete;

 private:
  dng_negative& negative_;
};

}  // namespace

void createDNG(TWD_DngFrame& frame, const TWD_DngWriteOptions& options, dng_stream& target, dng_host& host) {
  AutoPtr<dng_exif> ownExif(frame.exif.Release());
  if (!frame.image) ThrowProgramError("No raw frame to write");

  AutoPtr<dng_negative> negative(host.Make_dng_negative());
  negative->SetDefaultScale(dng_urational(1, 1), dng_urational(1, 1));

  const camera_profile_t* record = frame.camera;
  dng_point origin;
  setActiveArea(*negative, record, frame.crop, frame.image->Width(), frame.image->Height(), origin);

  negative->SetColorChannels(3);
  negative->SetColorKeys(colorKeyRed, colorKeyGreen, colorKeyBlue);
  negative->SetBayerMosaic(bayerPhase(frame.crop, origin));

  negative->SetWhiteLevel(uint32(frame.white), -1);
  // Each pattern position gets the black of the colour that sits there.
  double quad[4];
  for (int p = 0; p < 4; ++p) quad[p] = frame.blacks[colourAt(frame.crop, origin, p)];
  negative->SetQuadBlacks(quad[0], quad[1], quad[2], quad[3], -1);

  negative->SetOriginalRawFileName(frame.sourceName.c_str());
  negative->SetNoiseReductionApplied(dng_urational(0, 1));
  negative->SetBaselineNoise(0.6);
  // Zero strength, written as 0/1: a zero denominator would leave it undefined.
  negative->SetAntiAliasStrength(dng_urational(0, 1));
  negative->SetBaselineSharpness(1.33);

  negative->SetAnalogBalance(dng_vector_3(1.0, 1.0, 1.0));
  negative->SetBaseOrientation(frame.orientation);
  negative->SetGreenSplit(100);
  negative->SetBaselineExposure(frame.baselineExposure);
  negative->SetModelName(frame.cameraName.c_str());

  // One neutral value per colour plane; a fourth (the second green) is dropped.
  const dng_vector& neutral = frame.neutral;
  if ((neutral.Count() == 3 || neutral.Count() == 4) && neutral[0] > 0.01)
    negative->SetCameraNeutral(dng_vector_3(neutral[0], neutral[1], neutral[2]));

  const dng_matrix& calibration = frame.calibration;
  if (calibration.Rows() == 3 && calibration.Cols() == 3 && calibration[0][0] > 0.01) {
    negative->SetCameraCalibration1(calibration);
    negative->SetCameraCalibration2(calibration);
    negative->SetCameraCalibrationSignature(options.embedProfile ? kStandardProfileSignature : kPlainSignature);
  }

  AutoPtr<dng_camera_profile> profile = makeProfile(record, options.embedProfile);
  negative->AddProfile(profile);
  Stage1Loan loan(*negative, frame.image);

  AutoPtr<dng_memory_block> privateData = makerNotePrivateData(frame.makerNote, host);
  if (privateData) negative->SetPrivateData(privateData);

  dng_image_writer writer;
  AutoPtr<dng_metadata> metadata(negative->Metadata().Clone(host.Allocator()));
  metadata->ResetExif(ownExif.Release());
  writer.WriteDNG(host, target, *negative, *metadata, frame.previews, dngVersion_1_4_0_0, !options.compressed);
}

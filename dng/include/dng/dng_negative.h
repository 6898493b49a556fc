#pragma once
// Everything a raw DNG is made of before it is written: the stage-1 (mosaic)
// image, its layout (CFA pattern, active area, crop, scale), levels, colour data,
// camera profiles, private data and metadata.

#include <string>
#include <vector>

#include "dng/dng_auto_ptr.h"
#include "dng/dng_camera_profile.h"
#include "dng/dng_image.h"
#include "dng/dng_matrix.h"
#include "dng/dng_memory.h"
#include "dng/dng_metadata.h"
#include "dng/dng_orientation.h"
#include "dng/dng_rect.h"
#include "dng/dng_types.h"

// Colour planes a CFA pattern refers to (CFAPlaneColor values).
enum ColorKeyCode : uint8 {
  colorKeyRed = 0,
  colorKeyGreen = 1,
  colorKeyBlue = 2,
  colorKeyCyan = 3,
  colorKeyMagenta = 4,
  colorKeyYellow = 5,
  colorKeyWhite = 6,
  colorKeyMaxEnum = 0xFF,
};

class dng_negative {
 public:
  dng_negative();
  virtual ~dng_negative();
  dng_negative(const dng_negative&) = delete;
  dng_negative& operator=(const dng_negative&) = delete;

  // Layout
  void SetDefaultScale(const dng_urational& h, const dng_urational& v);
  void SetActiveArea(const dng_rect& area);
  void SetDefaultCropOrigin(const dng_urational& h, const dng_urational& v);
  void SetDefaultCropSize(const dng_urational& h, const dng_urational& v);
  void SetDefaultCropOrigin(uint32 h, uint32 v) { SetDefaultCropOrigin(dng_urational(h, 1), dng_urational(v, 1)); }
  void SetDefaultCropSize(uint32 h, uint32 v) { SetDefaultCropSize(dng_urational(h, 1), dng_urational(v, 1)); }

  // Colour planes of the image: 3 for an RGB Bayer sensor.
  void SetColorChannels(uint32 channels) { fColorChannels = channels; }
  uint32 ColorChannels() const { return fColorChannels; }
  // The colours of planes 0..3 (CFAPlaneColor); colorKeyMaxEnum ends the list.
  void SetColorKeys(ColorKeyCode color0, ColorKeyCode color1, ColorKeyCode color2 = colorKeyMaxEnum,
                    ColorKeyCode color3 = colorKeyMaxEnum);
  // A 2 x 2 Bayer pattern of the first three colour keys (c0 red, c1 green, c2
  // blue) by phase, the position of c0's row pair: 0 = c1 c0 / c2 c1 (GRBG),
  // 1 = c0 c1 / c1 c2 (RGGB), 2 = c2 c1 / c1 c0 (BGGR), 3 = c1 c2 / c0 c1 (GBRG).
  // Throws dng_error_bad_format for another phase.
  void SetBayerMosaic(uint32 phase);
  // The pattern as plane indices, row-major (CFAPattern); empty before SetBayerMosaic.
  const std::vector<uint8>& CFAPattern() const { return fCFAPattern; }
  const std::vector<uint8>& ColorKeys() const { return fColorKeys; }
  void SetGreenSplit(uint32 split) { fGreenSplit = split; }

  // Levels
  // White level of `plane`, or of all planes for -1.
  void SetWhiteLevel(uint32 white, int32 plane = -1);
  // Black levels of the 2 x 2 pattern positions (0,0), (0,1), (1,0), (1,1), for
  // `plane` or all planes (-1). Written as BlackLevel with BlackLevelRepeatDim 2,2.
  void SetQuadBlacks(real64 black0, real64 black1, real64 black2, real64 black3, int32 plane = -1);

  // Descriptive tags
  void SetOriginalRawFileName(const char* name) { fOriginalRawFileName = name ? name : ""; }
  void SetModelName(const char* name) { fModelName = name ? name : ""; }  // UniqueCameraModel
  void SetNoiseReductionApplied(const dng_urational& value) { fNoiseReductionApplied = value; }
  // Stored as value/100 rounded (0.6 -> 60/100).
  void SetBaselineNoise(real64 noise);
  void SetBaselineSharpness(real64 sharpness);
  void SetAntiAliasStrength(const dng_urational& strength) { fAntiAliasStrength = strength; }
  void SetBaselineExposure(real64 exposure);  // stored with denominator 100
  void SetAnalogBalance(const dng_vector& balance) { fAnalogBalance = balance; }
  void SetBaseOrientation(const dng_orientation& orientation) { fMetadata.SetBaseOrientation(orientation); }
  // AsShotNeutral: as many entries as colour channels are written (extra entries
  // are ignored; fewer is an error at write time).
  void SetCameraNeutral(const dng_vector& neutral) { fCameraNeutral = neutral; }
  void SetCameraCalibration1(const dng_matrix& m) { fCameraCalibration1 = m; }
  void SetCameraCalibration2(const dng_matrix& m) { fCameraCalibration2 = m; }
  void SetCameraCalibrationSignature(const char* signature) {
    fCameraCalibrationSignature = signature ? signature : "";
  }

  // Profiles: the negative takes ownership (`profile` is emptied). The first one
  // is the profile written to the file.
  void AddProfile(AutoPtr<dng_camera_profile>& profile);
  uint32 ProfileCount() const { return static_cast<uint32>(fProfiles.size()); }
  const dng_camera_profile& ProfileByIndex(uint32 index) const { return *fProfiles[index]; }

  // DNGPrivateData: the negative takes ownership of the block (`block` is emptied).
  void SetPrivateData(AutoPtr<dng_memory_block>& block);
  const dng_memory_block* PrivateData() const { return fPrivateData.Get(); }

  // The raw mosaic. The negative takes ownership (`image` is emptied) and deletes
  // the image when it is destroyed still holding it; ReleaseStage1Image() hands it back.
  void SetStage1Image(AutoPtr<dng_image>& image);
  const dng_image* Stage1Image() const { return fStage1Image.Get(); }
  dng_image* ReleaseStage1Image() { return fStage1Image.Release(); }

  dng_metadata& Metadata() { return fMetadata; }
  const dng_metadata& Metadata() const { return fMetadata; }

  // Read access for the writer
  const dng_urational* DefaultScale() const { return fDefaultScale; }
  const dng_rect& ActiveArea() const { return fActiveArea; }  // empty when not set
  bool HasDefaultCrop() const { return fHasDefaultCrop; }
  const dng_urational* DefaultCropOrigin() const { return fCropOrigin; }
  const dng_urational* DefaultCropSize() const { return fCropSize; }
  uint32 GreenSplit() const { return fGreenSplit; }
  uint32 WhiteLevel(uint32 plane = 0) const { return fWhiteLevel[plane]; }
  real64 QuadBlack(uint32 position, uint32 plane = 0) const { return fBlack[plane][position]; }
  const std::string& OriginalRawFileName() const { return fOriginalRawFileName; }
  const std::string& ModelName() const { return fModelName; }
  const dng_urational& NoiseReductionApplied() const { return fNoiseReductionApplied; }
  const dng_urational& BaselineNoise() const { return fBaselineNoise; }
  const dng_urational& BaselineSharpness() const { return fBaselineSharpness; }
  const dng_urational& AntiAliasStrength() const { return fAntiAliasStrength; }
  const dng_srational& BaselineExposure() const { return fBaselineExposure; }
  const dng_vector& AnalogBalance() const { return fAnalogBalance; }
  const dng_vector& CameraNeutral() const { return fCameraNeutral; }
  const dng_matrix& CameraCalibration1() const { return fCameraCalibration1; }
  const dng_matrix& CameraCalibration2() const { return fCameraCalibration2; }
  const std::string& CameraCalibrationSignature() const { return fCameraCalibrationSignature; }

 private:
  static constexpr uint32 kMaxPlanes = 4;

  dng_urational fDefaultScale[2] = {dng_urational(1, 1), dng_urational(1, 1)};
  dng_rect fActiveArea;
  bool fHasDefaultCrop = false;
  dng_urational fCropOrigin[2] = {dng_urational(0, 1), dng_urational(0, 1)};
  dng_urational fCropSize[2];
  uint32 fColorChannels = 0;
  std::vector<uint8> fColorKeys;
  std::vector<uint8> fCFAPattern;
  uint32 fGreenSplit = 0;
  uint32 fWhiteLevel[kMaxPlanes] = {65535, 65535, 65535, 65535};
  real64 fBlack[kMaxPlanes][4] = {};
  std::string fOriginalRawFileName;
  std::string fModelName;
  dng_urational fNoiseReductionApplied;
  dng_urational fBaselineNoise;
  dng_urational fBaselineSharpness;
  dng_urational fAntiAliasStrength;
  dng_srational fBaselineExposure;
  dng_vector fAnalogBalance;
  dng_vector fCameraNeutral;
  dng_matrix fCameraCalibration1;
  dng_matrix fCameraCalibration2;
  std::string fCameraCalibrationSignature;
  std::vector<AutoPtr<dng_camera_profile>> fProfiles;
  AutoPtr<dng_memory_block> fPrivateData;
  AutoPtr<dng_image> fStage1Image;
  dng_metadata fMetadata;
};

#pragma once
// The EXIF data a raw converter keeps from the camera file: capture settings,
// dates, lens and body identification, ownership and GPS. Read from a TIFF
// structure by dng_info::Parse, written by the DNG writer into IFD0 (Make,
// Model, DateTime, Artist, Copyright), the EXIF IFD and the GPS IFD. A field
// left at its default (empty text, invalid rational, 0xFFFFFFFF for codes) is
// not written.

#include <string>

#include "dng/dng_date_time.h"
#include "dng/dng_types.h"

class dng_exif {
 public:
  // "Not recorded" for the coded fields.
  static constexpr uint32 kNone = 0xFFFFFFFF;

  // IFD0
  std::string fMake;
  std::string fModel;
  std::string fArtist;
  std::string fCopyright;
  // The editor's part of a two-part Copyright ("photographer\0editor").
  std::string fCopyright2;
  std::string fImageDescription;
  dng_date_time_info fDateTime;

  // EXIF IFD: dates (subseconds and offsets inside)
  dng_date_time_info fDateTimeOriginal;
  dng_date_time_info fDateTimeDigitized;

  // EXIF IFD: exposure
  dng_urational fExposureTime;
  dng_urational fFNumber;
  uint32 fExposureProgram = kNone;
  uint32 fISOSpeedRatings[3] = {0, 0, 0};  // only the first is written
  uint32 fSensitivityType = kNone;
  uint32 fRecommendedExposureIndex = 0;
  dng_srational fShutterSpeedValue;
  dng_urational fApertureValue;
  dng_srational fExposureBiasValue;
  dng_urational fMaxApertureValue;
  uint32 fMeteringMode = kNone;
  uint32 fLightSource = kNone;
  uint32 fFlash = kNone;
  dng_urational fFocalLength;
  dng_urational fFocalPlaneXResolution;
  dng_urational fFocalPlaneYResolution;
  uint32 fFocalPlaneResolutionUnit = kNone;
  uint32 fCustomRendered = kNone;
  uint32 fExposureMode = kNone;
  uint32 fWhiteBalance = kNone;
  uint32 fSceneCaptureType = kNone;
  dng_urational fDigitalZoomRatio;
  uint32 fColorSpace = kNone;
  std::string fUserComment;

  // EXIF IFD: body and lens
  std::string fOwnerName;
  std::string fCameraSerialNumber;
  std::string fLensMake;
  std::string fLensName;
  std::string fLensSerialNumber;
  dng_urational fLensInfo[4];  // min/max focal length, f-number at min/max focal length

  // GPS IFD, written when fGPSVersionID is not 0
  uint32 fGPSVersionID = 0;  // four bytes, most significant first (2.3.0.0 = 0x02030000)
  std::string fGPSLatitudeRef;
  dng_urational fGPSLatitude[3];
  std::string fGPSLongitudeRef;
  dng_urational fGPSLongitude[3];
  uint32 fGPSAltitudeRef = kNone;
  dng_urational fGPSAltitude;
  dng_urational fGPSTimeStamp[3];
  std::string fGPSSatellites;
  std::string fGPSStatus;
  std::string fGPSMeasureMode;
  dng_urational fGPSDOP;
  std::string fGPSSpeedRef;
  dng_urational fGPSSpeed;
  std::string fGPSTrackRef;
  dng_urational fGPSTrack;
  std::string fGPSImgDirectionRef;
  dng_urational fGPSImgDirection;
  std::string fGPSMapDatum;
  std::string fGPSDateStamp;
  uint32 fGPSDifferential = kNone;
  dng_urational fGPSHPositioningError;

  dng_exif() = default;
  virtual ~dng_exif() = default;
  dng_exif(const dng_exif&) = default;
  dng_exif& operator=(const dng_exif&) = default;

  // A new, independent copy; the caller owns it.
  virtual dng_exif* Clone() const { return new dng_exif(*this); }

  // Sets ExposureTime from seconds, and ShutterSpeedValue to match (-log2 t, APEX).
  // With `snap`, a time within 1% of a standard shutter speed (30 s ... 1/8000 s in
  // third stops, stored as 1/n below one second) takes that speed's exact value.
  // A time that is not positive clears both tags.
  void SetExposureTime(real64 seconds, bool snap = true);
  // Sets FNumber, and ApertureValue to match (2 log2 N, APEX). A value not
  // positive clears both.
  void SetFNumber(real64 fNumber);

  // True when any GPS field is recorded.
  bool HasGPS() const { return fGPSVersionID != 0; }
};

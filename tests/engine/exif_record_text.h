/*
 * Renders every field of a dng_exif record as text, one line per field, so that a test can compare
 * two records as strings and see any mismatch as a differing line. Strings and dates are quoted,
 * so an empty value still shows as a pair of quotes. Ratios print their raw numerator and
 * denominator. List fields print one line per element.
 */
#pragma once
// Every field of an EXIF record as text, one "name value" line each, so that
// two records compare whole and a difference reads as a line.

#include <dng/dng_exif.h>

#include <sstream>
#include <string>

inline std::string exifRecordText(const dng_exif& x) {
  std::ostringstream out;
  // String fields are wrapped in quotes, so an empty value still shows as "" and leading or
  // trailing spaces stay visible in a diff.
  const auto text = [&out](const char* name, const std::string& value) { out << name << " \"" << value << "\"\n"; };
  const auto number = [&out](const char* name, uint32 value) { out << name << ' ' << value << '\n'; };
  // Numerator and denominator print as stored, without reducing, so 1/2 and 2/4 come out as
  // different lines and a change of denominator alone still shows.
  const auto unsignedRatio = [&out](const char* name, const dng_urational& r) {
    out << name << ' ' << r.n << '/' << r.d << '\n';
  };
  // Same output as the unsigned form; a negative value shows its sign on the numerator or
  // denominator exactly as stored.
  const auto signedRatio = [&out](const char* name, const dng_srational& r) {
    out << name << ' ' << r.n << '/' << r.d << '\n';
  };
  // An invalid date prints "-" in place of the formatted time. The subseconds and offset are
  // printed in either case and quoted, so they are compared even when the date itself is not
  // valid.
  const auto date = [&out](const char* name, const dng_date_time_info& d) {
    out << name << ' ' << (d.IsValid() ? d.DateTime().Format() : "-") << " sub \"" << d.Subseconds() << "\" offset \""
        << d.Offset() << "\"\n";
  };
  text("Make", x.fMake);
  text("Model", x.fModel);
  text("Artist", x.fArtist);
  text("Copyright", x.fCopyright);
  text("Copyright2", x.fCopyright2);
  text("ImageDescription", x.fImageDescription);
  date("DateTime", x.fDateTime);
  date("DateTimeOriginal", x.fDateTimeOriginal);
  date("DateTimeDigitized", x.fDateTimeDigitized);
  unsignedRatio("ExposureTime", x.fExposureTime);
  unsignedRatio("FNumber", x.fFNumber);
  number("ExposureProgram", x.fExposureProgram);
  // A list field gives one line per element under a repeated name, so a difference in the number
  // of entries shows as added or missing lines, and an empty list prints nothing at all.
  for (uint32 iso : x.fISOSpeedRatings) number("ISOSpeedRatings", iso);
  number("SensitivityType", x.fSensitivityType);
  number("RecommendedExposureIndex", x.fRecommendedExposureIndex);
  signedRatio("ShutterSpeedValue", x.fShutterSpeedValue);
  unsignedRatio("ApertureValue", x.fApertureValue);
  signedRatio("ExposureBiasValue", x.fExposureBiasValue);
  unsignedRatio("MaxApertureValue", x.fMaxApertureValue);
  number("MeteringMode", x.fMeteringMode);
  number("LightSource", x.fLightSource);
  number("Flash", x.fFlash);
  unsignedRatio("FocalLength", x.fFocalLength);
  unsignedRatio("FocalPlaneXResolution", x.fFocalPlaneXResolution);
  unsignedRatio("FocalPlaneYResolution", x.fFocalPlaneYResolution);
  number("FocalPlaneResolutionUnit", x.fFocalPlaneResolutionUnit);
  number("CustomRendered", x.fCustomRendered);
  number("ExposureMode", x.fExposureMode);
  number("WhiteBalance", x.fWhiteBalance);
  number("SceneCaptureType", x.fSceneCaptureType);
  unsignedRatio("DigitalZoomRatio", x.fDigitalZoomRatio);
  number("ColorSpace", x.fColorSpace);
  text("UserComment", x.fUserComment);
  text("OwnerName", x.fOwnerName);
  text("CameraSerialNumber", x.fCameraSerialNumber);
  text("LensMake", x.fLensMake);
  text("LensName", x.fLensName);
  text("LensSerialNumber", x.fLensSerialNumber);
  // Each LensInfo ratio gets a line of its own, in stored order.
  for (const dng_urational& r : x.fLensInfo) unsignedRatio("LensInfo", r);
  number("GPSVersionID", x.fGPSVersionID);
  text("GPSLatitudeRef", x.fGPSLatitudeRef);
  for (const dng_urational& r : x.fGPSLatitude) unsignedRatio("GPSLatitude", r);
  text("GPSLongitudeRef", x.fGPSLongitudeRef);
  for (const dng_urational& r : x.fGPSLongitude) unsignedRatio("GPSLongitude", r);
  number("GPSAltitudeRef", x.fGPSAltitudeRef);
  unsignedRatio("GPSAltitude", x.fGPSAltitude);
  for (const dng_urational& r : x.fGPSTimeStamp) unsignedRatio("GPSTimeStamp", r);
  text("GPSSatellites", x.fGPSSatellites);
  text("GPSStatus", x.fGPSStatus);
  text("GPSMeasureMode", x.fGPSMeasureMode);
  unsignedRatio("GPSDOP", x.fGPSDOP);
  text("GPSSpeedRef", x.fGPSSpeedRef);
  unsignedRatio("GPSSpeed", x.fGPSSpeed);
  text("GPSTrackRef", x.fGPSTrackRef);
  unsignedRatio("GPSTrack", x.fGPSTrack);
  text("GPSImgDirectionRef", x.fGPSImgDirectionRef);
  unsignedRatio("GPSImgDirection", x.fGPSImgDirection);
  text("GPSMapDatum", x.fGPSMapDatum);
  text("GPSDateStamp", x.fGPSDateStamp);
  number("GPSDifferential", x.fGPSDifferential);
  unsignedRatio("GPSHPositioningError", x.fGPSHPositioningError);
  // The field order above is fixed, so two records that agree give identical strings.
  return out.str();
}

/*
 * Builds the IFD0, EXIF and GPS directories for writing from a dng_exif. The helpers skip fields
 * that fail their validity checks or are empty, so the directories carry only tags that hold
 * values. Each output tag mirrors one decoded by the EXIF reader, with the same field for each.
 */
#include "exif_directories.h"

#include <cstring>
#include <string>
#include <vector>

#include "twindle/tiff_tags.h"

namespace twindle {

namespace {

TiffRational rational(const dng_urational& r) {
  return {r.n, r.d};
}

void setRational(TiffIfd& ifd, uint16_t t, const dng_urational& r) {
  if (r.IsValid()) ifd.setRational(t, rational(r));
}

void setSRational(TiffIfd& ifd, uint16_t t, const dng_srational& r) {
  if (r.IsValid()) ifd.setSRational(t, {r.n, r.d});
}

// All or nothing: if any element is not valid, the tag is left out.
void setRationals(TiffIfd& ifd, uint16_t t, const dng_urational* values, int count) {
  std::vector<TiffRational> list;
  for (int i = 0; i < count; ++i) {
    if (values[i].NotValid()) return;
    list.push_back(rational(values[i]));
  }
  ifd.setRationals(t, list);
}

void setText(TiffIfd& ifd, uint16_t t, const std::string& text) {
  if (!text.empty()) ifd.setAscii(t, text);
}

void setCode(TiffIfd& ifd, uint16_t t, uint32_t code) {
  // Codes above 16 bits are not written.
  if (code <= 0xFFFF) ifd.setShort(t, static_cast<uint16_t>(code));
}

// SubSecTime and OffsetTime tags of one date.
void setDateParts(TiffIfd& ifd, const dng_date_time_info& info, uint16_t subsecTag, uint16_t offsetTag) {
  // SubSecTime and OffsetTime are written only when their date is valid.
  if (info.NotValid()) return;
  setText(ifd, subsecTag, info.Subseconds());
  setText(ifd, offsetTag, info.Offset());
}

std::vector<uint8_t> userCommentBytes(const std::string& text) {
  bool ascii = true;
  // Pure 7-bit text uses the ASCII character code; any higher byte switches the whole comment to
  // UNICODE.
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  std::vector<uint8_t> bytes;
  if (ascii) {
    static const char kCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    bytes.resize(8 + text.size());
    std::memcpy(bytes.data(), kCode, 8);
    std::memcpy(bytes.data() + 8, text.data(), text.size());
    return bytes;
  }
  // UTF-8 to UTF-16 in the file's (little-endian) byte order.
  const char code[8] = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
  bytes.assign(code, code + 8);
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
      // For example, "é" (C3 A9) gives (0x03 << 6) | 0x29 = 0xE9, stored as E9 00.
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3F);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < text.size()) {
      // A stray or truncated lead byte keeps cp = 0xFFFD with len 1, so one byte is consumed per
      // replacement.
      len = 4;  // outside the basic plane: kept as a replacement character
    }
    // Low byte first.
    bytes.push_back(static_cast<uint8_t>(cp));
    bytes.push_back(static_cast<uint8_t>(cp >> 8));
    i += len;
  }
  return bytes;
}

}  // namespace

void addExifMainTags(const dng_exif& x, TiffIfd& ifd0) {
  setText(ifd0, tag::Make, x.fMake);
  setText(ifd0, tag::Model, x.fModel);
  setText(ifd0, tag::ImageDescription, x.fImageDescription);
  setText(ifd0, tag::Artist, x.fArtist);
  // DateTime lives in IFD0, while its SubSecTime and OffsetTime go to the EXIF IFD through
  // makeExifIfd.
  if (x.fDateTime.IsValid()) ifd0.setAscii(tag::DateTime, x.fDateTime.DateTime().Format());
  if (!x.fCopyright.empty() || !x.fCopyright2.empty()) {
    // Photographer and editor parts, each NUL-terminated; a lone editor part
    // follows a single space for the photographer, as EXIF asks.
    std::string value = x.fCopyright.empty() ? std::string(" ") : x.fCopyright;
    if (!x.fCopyright2.empty()) value += std::string(1, '\0') + x.fCopyright2;
    ifd0.setAscii(tag::Copyright, value);
  }
}

TiffIfd makeExifIfd(const dng_exif& x) {
  TiffIfd ifd;
  // ExifVersion is always written, even when no other field is set.
  ifd.setUndefined(tag::ExifVersion, {'0', '2', '3', '2'});
  setRational(ifd, tag::ExposureTime, x.fExposureTime);
  setRational(ifd, tag::FNumber, x.fFNumber);
  setCode(ifd, tag::ExposureProgram, x.fExposureProgram);
  // Only the first ISO value is written, clamped to 65535.
  if (x.fISOSpeedRatings[0] != 0) {
    ifd.setShort(tag::IsoSpeedRatings,
                 static_cast<uint16_t>(x.fISOSpeedRatings[0] > 65535 ? 65535 : x.fISOSpeedRatings[0]));
  }
  setCode(ifd, tag::SensitivityType, x.fSensitivityType);
  if (x.fRecommendedExposureIndex != 0) ifd.setLong(tag::RecommendedExposureIndex, x.fRecommendedExposureIndex);
  if (x.fDateTimeOriginal.IsValid()) ifd.setAscii(tag::DateTimeOriginal, x.fDateTimeOriginal.DateTime().Format());
  if (x.fDateTimeDigitized.IsValid()) ifd.setAscii(tag::DateTimeDigitized, x.fDateTimeDigitized.DateTime().Format());
  setDateParts(ifd, x.fDateTime, tag::SubSecTime, tag::OffsetTime);
  setDateParts(ifd, x.fDateTimeOriginal, tag::SubSecTimeOriginal, tag::OffsetTimeOriginal);
  setDateParts(ifd, x.fDateTimeDigitized, tag::SubSecTimeDigitized, tag::OffsetTimeDigitized);
  setSRational(ifd, tag::ShutterSpeedValue, x.fShutterSpeedValue);
  setRational(ifd, tag::ApertureValue, x.fApertureValue);
  setSRational(ifd, tag::ExposureBiasValue, x.fExposureBiasValue);
  setRational(ifd, tag::MaxApertureValue, x.fMaxApertureValue);
  setCode(ifd, tag::MeteringMode, x.fMeteringMode);
  setCode(ifd, tag::LightSource, x.fLightSource);
  setCode(ifd, tag::Flash, x.fFlash);
  setRational(ifd, tag::FocalLength, x.fFocalLength);
  if (!x.fUserComment.empty()) ifd.setUndefined(tag::UserComment, userCommentBytes(x.fUserComment));
  setCode(ifd, tag::ColorSpace, x.fColorSpace);
  setRational(ifd, tag::FocalPlaneXResolution, x.fFocalPlaneXResolution);
  setRational(ifd, tag::FocalPlaneYResolution, x.fFocalPlaneYResolution);
  setCode(ifd, tag::FocalPlaneResolutionUnit, x.fFocalPlaneResolutionUnit);
  setCode(ifd, tag::CustomRendered, x.fCustomRendered);
  setCode(ifd, tag::ExposureMode, x.fExposureMode);
  setCode(ifd, tag::WhiteBalance, x.fWhiteBalance);
  setRational(ifd, tag::DigitalZoomRatio, x.fDigitalZoomRatio);
  setCode(ifd, tag::SceneCaptureType, x.fSceneCaptureType);
  setText(ifd, tag::CameraOwnerName, x.fOwnerName);
  setText(ifd, tag::BodySerialNumber, x.fCameraSerialNumber);
  setRationals(ifd, tag::LensSpecification, x.fLensInfo, 4);
  setText(ifd, tag::LensMake, x.fLensMake);
  setText(ifd, tag::LensModel, x.fLensName);
  setText(ifd, tag::LensSerialNumber, x.fLensSerialNumber);
  return ifd;
}

TiffIfd makeGpsIfd(const dng_exif& x) {
  TiffIfd ifd;
  // Without GPS data the IFD is returned empty, which is not even a version tag.
  if (!x.HasGPS()) return ifd;
  const uint32_t v = x.fGPSVersionID;
  // Unpacks the version most significant byte first; for example, 0x02030000 becomes 2, 3, 0, 0.
  ifd.setBytes(tag::GpsVersionId, {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                   static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  setText(ifd, tag::GpsLatitudeRef, x.fGPSLatitudeRef);
  setRationals(ifd, tag::GpsLatitude, x.fGPSLatitude, 3);
  setText(ifd, tag::GpsLongitudeRef, x.fGPSLongitudeRef);
  setRationals(ifd, tag::GpsLongitude, x.fGPSLongitude, 3);
  // AltitudeRef is written only when it is 0 or 1.
  if (x.fGPSAltitudeRef <= 1) ifd.setBytes(tag::GpsAltitudeRef, {static_cast<uint8_t>(x.fGPSAltitudeRef)});
  setRational(ifd, tag::GpsAltitude, x.fGPSAltitude);
  setRationals(ifd, tag::GpsTimeStamp, x.fGPSTimeStamp, 3);
  setText(ifd, tag::GpsSatellites, x.fGPSSatellites);
  setText(ifd, tag::GpsStatus, x.fGPSStatus);
  setText(ifd, tag::GpsMeasureMode, x.fGPSMeasureMode);
  setRational(ifd, tag::GpsDop, x.fGPSDOP);
  setText(ifd, tag::GpsSpeedRef, x.fGPSSpeedRef);
  setRational(ifd, tag::GpsSpeed, x.fGPSSpeed);
  setText(ifd, tag::GpsTrackRef, x.fGPSTrackRef);
  setRational(ifd, tag::GpsTrack, x.fGPSTrack);
  setText(ifd, tag::GpsImgDirectionRef, x.fGPSImgDirectionRef);
  setRational(ifd, tag::GpsImgDirection, x.fGPSImgDirection);
  setText(ifd, tag::GpsMapDatum, x.fGPSMapDatum);
  setText(ifd, tag::GpsDateStamp, x.fGPSDateStamp);
  setCode(ifd, tag::GpsDifferential, x.fGPSDifferential);
  setRational(ifd, tag::GpsHPositioningError, x.fGPSHPositioningError);
  return ifd;
}

}  // namespace twindle

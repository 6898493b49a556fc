// EXIF, GPS and interoperability directories, and EXIF date texts.

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ifd_walker.h"
#include "sensa/sensa.h"
#include "tiff_entry.h"
#include "twindle/tiff_tags.h"

namespace {

// A directory claiming more entries than this is rejected by walkIfd, and none of its entries is
// read.
constexpr unsigned kMaxDirectoryEntries = 512;

// EXIF, GPS and interoperability entries reach the EXIF callback with their plain tag.
ifd_report_t exifReport(const Sensa& lib) {
  return {lib.exifCallback, lib.exifCallbackData, 0, false};
}

}  // namespace

void Sensa::parse_exif(int64_t base) {
  // Only the first EXIF directory seen records its base and stream position; later calls leave
  // them unchanged.
  if (exifIfdPos <= 0) {
    exifBase = base;
    exifIfdPos = inputStream->tell();
  }
  // The EXIF callback sees each entry first, then this switch runs with the stream at the entry's
  // value. Entries whose values run past the file's end reach neither, because everyEntry is
  // false.
  walkIfd(*this, base, kMaxDirectoryEntries, exifReport(*this), [&](unsigned tag, unsigned type, unsigned count) {
    switch (tag) {
      case twindle::tag::ExposureTime:
        shutter = float(getreal(int(type)));
        // Also stores the exposure time in the latest TIFF IFD record, when one exists.
        if (tiffIfdCount > 0) tiffIfds[tiffIfdCount - 1].ifdShutter = shutter;
        break;
      case twindle::tag::FNumber:
        aperture = float(getreal(int(type)));
        break;
      case twindle::tag::IsoSpeedRatings:
        isoSpeed = get2();
        break;
      case twindle::tag::StandardOutputSensitivity:
        // Only replaces an IsoSpeedRatings reading of 65535, the largest 16-bit value, with the
        // 32-bit field.
        if (isoSpeed == 65535 && strncasecmp(make, "FUJI", 4) == 0) isoSpeed = float(get4());
        break;
      case twindle::tag::RecommendedExposureIndex:
        if (isoSpeed == 65535 && strncasecmp(make, "CANON", 5) == 0) isoSpeed = float(get4());
        break;
      case twindle::tag::DateTimeOriginal:
      case twindle::tag::DateTimeDigitized:
        get_timestamp(0);
        break;
      case twindle::tag::ShutterSpeedValue: {
        const double value = getreal(int(type));
        // APEX conversion, used only when ExposureTime gave nothing: 2^-value, so 7 gives 1/128 s.
        // A magnitude above 64 gives 0, and values of -128 or less are ignored.
        if (shutter == 0 && value > -128) shutter = std::fabs(value) > 64 ? 0.0f : float(std::pow(2.0, -value));
        break;
      }
      case twindle::tag::ApertureValue: {
        const double value = getreal(int(type));
        // APEX conversion, used only when FNumber left aperture at 0: 2^(value/2), so 5 gives
        // about 5.66.
        if (aperture == 0 && std::fabs(value) < 256) aperture = float(std::pow(2.0, value / 2));
        break;
      }
      case twindle::tag::MaxApertureValue:
        maxApertureValue = float(std::pow(2.0, getreal(int(type)) / 2));
        break;
      case twindle::tag::Flash:
        flashValue = float(getint(int(type)));
        break;
      case twindle::tag::FocalLength:
        focalLength = float(getreal(int(type)));
        break;
      case twindle::tag::MakerNote:
        parse_makernote(base, 0);
        break;
      case twindle::tag::AmbientTemperature:
        ambientTemperature = float(getreal(int(type)));
        break;
      case twindle::tag::Humidity:
        ambientHumidity = float(getreal(int(type)));
        break;
      case twindle::tag::Pressure:
        ambientPressure = float(getreal(int(type)));
        break;
      case twindle::tag::WaterDepth:
        waterDepth = float(getreal(int(type)));
        break;
      case twindle::tag::Acceleration:
        acceleration = float(getreal(int(type)));
        break;
      case twindle::tag::CameraElevationAngle:
        cameraElevationAngle = float(getreal(int(type)));
        break;
      case twindle::tag::ColorSpace: {
        const unsigned space = getint(int(type));
        // Space 2 always wins, and 1 is taken only when nothing is recorded yet. Either order of 1
        // and 2 therefore ends at 2.
        if (space == 2)
          exifColorSpace = 2;
        else if (space == 1 && exifColorSpace == 0)
          exifColorSpace = 1;
        break;
      }
      case twindle::tag::InteropIfdPointer:
        // The pointer is relative to base. walkIfd seeks to the next entry afterwards, so this
        // jump does not disturb the outer walk.
        inputStream->seek(base + get4(), 0);
        parse_exif_interop(base);
        break;
      case twindle::tag::FocalLengthIn35mmFilm:
        focalLength35mm = float(getint(int(type)));
        break;
      case twindle::tag::ImageUniqueId:
        readTiffText(inputStream, imageUniqueId, sizeof(imageUniqueId), count);
        break;
      case twindle::tag::BodySerialNumber:
        readTiffText(inputStream, bodySerial, sizeof(bodySerial), count);
        break;
      case twindle::tag::LensSpecification:
        // Reads successive values, one for each element of lensSpecification.
        for (float& value : lensSpecification) value = float(getreal(int(type)));
        break;
      case twindle::tag::LensMake:
        readTiffText(inputStream, lensMake, sizeof(lensMake), count);
        break;
      case twindle::tag::LensModel:
        readTiffText(inputStream, lensModel, sizeof(lensModel), count);
        // A model text starting with "----" is cleared to empty.
        if (std::strncmp(lensModel, "----", 4) == 0) std::memset(lensModel, 0, sizeof(lensModel));
        break;
      case twindle::tag::LensSerialNumber:
        readTiffText(inputStream, lensSerial, sizeof(lensSerial), count);
        break;
      default:
        break;
    }
  });
}

// Offers the GPS entries to the EXIF callback.
void Sensa::parse_gps(int64_t base) {
  // The interpret step does nothing, so the entries only reach the callback.
  walkIfd(*this, base, kMaxDirectoryEntries, exifReport(*this), [](unsigned, unsigned, unsigned) {});
}

// Reads the GPS entries into the library's own record.
void Sensa::parse_gps_sensa(int64_t base) {
  // With an empty report no callback sees these entries, and their values go straight into
  // gpsInfo.
  walkIfd(*this, base, kMaxDirectoryEntries, {}, [&](unsigned tag, unsigned type, unsigned count) {
    switch (tag) {
      case twindle::tag::GpsLatitudeRef:
        gpsInfo.latitudeRef = char(inputStream->get_char());
        break;
      case twindle::tag::GpsLatitude:
        // Coordinates are stored only when exactly three values are present; otherwise the earlier
        // ones stand.
        if (count == 3)
          for (float& part : gpsInfo.latitude) part = float(getreal(int(type)));
        break;
      case twindle::tag::GpsLongitudeRef:
        gpsInfo.longitudeRef = char(inputStream->get_char());
        break;
      case twindle::tag::GpsLongitude:
        if (count == 3)
          for (float& part : gpsInfo.longitude) part = float(getreal(int(type)));
        break;
      case twindle::tag::GpsAltitudeRef:
        gpsInfo.altitudeRef = char(inputStream->get_char());
        break;
      case twindle::tag::GpsAltitude:
        gpsInfo.altitude = float(getreal(int(type)));
        break;
      case twindle::tag::GpsTimeStamp:
        if (count == 3)
          for (float& part : gpsInfo.timeStamp) part = float(getreal(int(type)));
        break;
      case twindle::tag::GpsStatus:
        gpsInfo.status = char(inputStream->get_char());
        break;
      case twindle::tag::GpsDateStamp:
        readTiffText(inputStream, gpsInfo.dateStamp, sizeof(gpsInfo.dateStamp), count);
        break;
      default:
        break;
    }
  });
  // Marked as parsed even when walkIfd rejected the directory.
  gpsInfo.parsed = 1;
}

// Offers the interoperability entries to the EXIF callback.
void Sensa::parse_exif_interop(int64_t base) {
  walkIfd(*this, base, kMaxDirectoryEntries, exifReport(*this), [](unsigned, unsigned, unsigned) {});
}

void Sensa::get_timestamp(int reversed) {
  char text[20] = {};
  if (reversed) {
    // Reads 19 characters and stores them last to first: the first byte read lands in text[18].
    for (int i = 19; i--;) text[i] = char(inputStream->get_char());
  } else {
    // text[19] stays zero, so sscanf always gets a terminated string.
    inputStream->read(text, 1, 19);
  }
  // Field widths keep absurd digit runs from overflowing.
  std::tm parts{};
  // Expects the colon-separated year:month:day hour:minute:second form. Any text that does not
  // fill all six fields leaves timestamp unchanged.
  if (std::sscanf(text, "%9d:%9d:%9d %9d:%9d:%9d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
                  &parts.tm_min, &parts.tm_sec) != 6)
    return;
  // std::tm counts years from 1900 and months from 0.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // -1 lets mktime work out daylight saving itself, reading the fields as local time.
  parts.tm_isdst = -1;
  const time_t converted = std::mktime(&parts);
  // mktime's failure value, -1, and any result of zero or less never replace the stored timestamp.
  if (converted > 0) timestamp = converted;
}

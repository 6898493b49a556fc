#pragma once
// A capture date and time as EXIF records it: "YYYY:MM:DD hh:mm:ss", with the
// optional subsecond digits and UTC offset ("+01:00") that EXIF keeps in
// separate tags.

#include <string>

#include "dng/dng_types.h"

class dng_date_time {
 public:
  uint32 fYear = 0;
  uint32 fMonth = 0;
  uint32 fDay = 0;
  uint32 fHour = 0;
  uint32 fMinute = 0;
  uint32 fSecond = 0;

  // True for a real calendar date with a time of day (year 1..9999).
  bool IsValid() const;
  // Parses "YYYY:MM:DD hh:mm:ss" (also with '-' in the date); false, leaving this
  // unchanged, for anything else.
  bool Parse(const std::string& text);
  // "YYYY:MM:DD hh:mm:ss"; empty when not valid.
  std::string Format() const;
};

class dng_date_time_info {
 public:
  bool IsValid() const { return fDateTime.IsValid(); }
  bool NotValid() const { return !IsValid(); }
  const dng_date_time& DateTime() const { return fDateTime; }
  void SetDateTime(const dng_date_time& dt) { fDateTime = dt; }
  // Subsecond digits only ("25"); anything else is refused and clears them.
  const std::string& Subseconds() const { return fSubseconds; }
  void SetSubseconds(const std::string& digits);
  // "+hh:mm" or "-hh:mm"; anything else is refused and clears the offset.
  const std::string& Offset() const { return fOffset; }
  void SetOffset(const std::string& offset);
  bool operator==(const dng_date_time_info& o) const {
    return fDateTime.Format() == o.fDateTime.Format() && fSubseconds == o.fSubseconds && fOffset == o.fOffset;
  }

 private:
  dng_date_time fDateTime;
  std::string fSubseconds;
  std::string fOffset;
};

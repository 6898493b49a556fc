/*
 * Parses, checks and formats EXIF-style date-times, and stores subsecond digits and time-zone
 * offsets only when they are well formed. A failed Parse leaves the value as it was, while the
 * subsecond and offset setters store an empty string instead.
 */
#include "dng/dng_date_time.h"

#include <cctype>
#include <cstdio>

namespace {

// Reads exactly `count` decimal digits starting at `at`; the caller must already have checked the
// length, and on false `value` may be partly filled.
bool digitsAt(const std::string& s, size_t at, size_t count, uint32& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    value = value * 10 + static_cast<uint32>(s[i] - '0');
  }
  return true;
}

bool leapYear(uint32 y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

bool dng_date_time::IsValid() const {
  static const uint32 kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (fYear < 1 || fYear > 9999 || fMonth < 1 || fMonth > 12 || fDay < 1) return false;
  // February gets 29 days in leap years: 2000 qualifies because it divides by 400, while 1900 does
  // not.
  const uint32 days = kDays[fMonth - 1] + (fMonth == 2 && leapYear(fYear) ? 1 : 0);
  return fDay <= days && fHour < 24 && fMinute < 60 && fSecond < 60;
}

bool dng_date_time::Parse(const std::string& text) {
  // Accepts "YYYY:MM:DD HH:MM:SS" or the same with '-' between the date parts; both date
  // separators must match, and anything after the 19th character is ignored.
  if (text.size() < 19) return false;
  const char dateSep = text[4];
  if ((dateSep != ':' && dateSep != '-') || text[7] != dateSep || text[10] != ' ' || text[13] != ':' || text[16] != ':')
    return false;
  // Parsing into a copy keeps this value unchanged when any field or the calendar check fails.
  dng_date_time dt;
  if (!digitsAt(text, 0, 4, dt.fYear) || !digitsAt(text, 5, 2, dt.fMonth) || !digitsAt(text, 8, 2, dt.fDay) ||
      !digitsAt(text, 11, 2, dt.fHour) || !digitsAt(text, 14, 2, dt.fMinute) || !digitsAt(text, 17, 2, dt.fSecond))
    return false;
  if (!dt.IsValid()) return false;
  *this = dt;
  return true;
}

std::string dng_date_time::Format() const {
  if (!IsValid()) return std::string();
  char text[24];
  std::snprintf(text, sizeof(text), "%04u:%02u:%02u %02u:%02u:%02u", fYear, fMonth, fDay, fHour, fMinute, fSecond);
  return text;
}

void dng_date_time_info::SetSubseconds(const std::string& digits) {
  // Cameras pad the tag with spaces; only the digits count.
  std::string kept;
  // Stops at the first space or NUL, so "123  " keeps "123", while any other non-digit, as in
  // "12a", clears the whole value.
  for (char c : digits) {
    if (c == ' ' || c == '\0') break;
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      fSubseconds.clear();
      return;
    }
    kept += c;
  }
  fSubseconds = kept;
}

void dng_date_time_info::SetOffset(const std::string& offset) {
  uint32 h = 0, m = 0;
  // Only "+HH:MM" or "-HH:MM" with hours up to 14 is kept: "+05:30" stays, while "+5:30" or
  // "+15:00" becomes empty.
  const bool ok = offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':' &&
                  digitsAt(offset, 1, 2, h) && digitsAt(offset, 4, 2, m) && h <= 14 && m < 60;
  fOffset = ok ? offset : std::string();
}

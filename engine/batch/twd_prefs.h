#pragma once

class TWD_Settings;

// The user's eight preferences. Each is stored under its own key as an int;
// the table in twd_prefs.cpp ties key, member, default and valid range together.
class TWD_prefs {
 public:
  // Every preference at its default.
  TWD_prefs();

  // "UpdatesCheckFrequency": 0 "Every program run" … 6 "Never".
  int updatesCheckFrequency;
  // "DNGCompression": 0 "compressed (lossless)", 1 "uncompressed".
  int dngCompression;
  // "SubtractBlack": 0 or 1.
  int subtractBlack;
  // "EmbedStandardProfile": 0 or 1.
  int embedStandardProfile;
  // "DebugLog": 0 "None", 1 "Errors", 2 "All".
  int debugLog;
  // "ThreadCount": worker threads allowed to run.
  int threadCount;
  // "DNGDataMax": 0 "Normal White", 1 "Specular White", 2 "Data max (or specular)", 3 "Data format max".
  int dngDataMax;
  // "StandardFontSize": base font size in points; 5 or less means none chosen yet.
  int standardFontSize;

  // Keys absent from the store keep their current value; a stored value that is
  // not a number or lies outside the key's range reads as the key's default.
  void load(const TWD_Settings& settings);
  void store(TWD_Settings& settings) const;

  bool operator==(const TWD_prefs& other) const;
  bool operator!=(const TWD_prefs& other) const { return !(*this == other); }
};

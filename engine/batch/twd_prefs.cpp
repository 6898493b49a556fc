#include "batch/twd_prefs.h"

#include "batch/twd_settings.h"

#include <QString>

namespace {

struct PrefRow {
  const char* key;
  int TWD_prefs::*member;
  int defaultValue;
  int lowest;
  int highest;
};

// The stored keys, in the order they are loaded and stored.
const PrefRow pref_table[] = {
    {"UpdatesCheckFrequency", &TWD_prefs::updatesCheckFrequency, 3, 0, 6},
    {"DNGCompression", &TWD_prefs::dngCompression, 0, 0, 1},
    {"SubtractBlack", &TWD_prefs::subtractBlack, 0, 0, 1},
    {"EmbedStandardProfile", &TWD_prefs::embedStandardProfile, 1, 0, 1},
    {"DebugLog", &TWD_prefs::debugLog, 0, 0, 2},
    // Any count is usable: the controller holds it to the workers it has.
    {"ThreadCount", &TWD_prefs::threadCount, 4, 1, 1024},
    {"DNGDataMax", &TWD_prefs::dngDataMax, 1, 0, 3},
    // 0 to 5 mean that no size was chosen yet; the window lowers a size above
    // the largest its dialog offers.
    {"StandardFontSize", &TWD_prefs::standardFontSize, 1, 0, 72},
};

}  // namespace

TWD_prefs::TWD_prefs() {
  for (const PrefRow& row : pref_table) this->*row.member = row.defaultValue;
}

void TWD_prefs::load(const TWD_Settings& settings) {
  for (const PrefRow& row : pref_table) {
    const QString key = QString::fromLatin1(row.key);
    if (!settings.contains(key)) continue;
    // A stored text that is not a number must not become 0, which for most keys
    // is a real choice ("Normal White", "None", ...); it falls back to the default.
    bool ok = false;
    const int stored = settings.value(key).toInt(&ok);
    this->*row.member = ok && stored >= row.lowest && stored <= row.highest ? stored : row.defaultValue;
  }
}

void TWD_prefs::store(TWD_Settings& settings) const {
  for (const PrefRow& row : pref_table) settings.setValue(QString::fromLatin1(row.key), this->*row.member);
}

bool TWD_prefs::operator==(const TWD_prefs& other) const {
  for (const PrefRow& row : pref_table)
    if (this->*row.member != other.*row.member) return false;
  return true;
}

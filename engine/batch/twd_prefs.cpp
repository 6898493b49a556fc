#include "batch/twd_prefs.h"

#include "batch/twd_settings.h"

namespace {

struct PrefDefault {
  const char* key;
  int value;
};

const PrefDefault default_prefs[] = {
    {"UpdatesCheckFrequency", 3},
    {"DNGCompression", 0},
    {"SubtractBlack", 0},
    {"EmbedStandardProfile", 1},
    {"DebugLog", 0},
    {"ThreadCount", 4},
    {"DNGDataMax", 1},
    {"StandardFontSize", 1},
};

}  // namespace

TWD_prefs::TWD_prefs() {
  for (const PrefDefault& pref : default_prefs) insert(QString::fromLatin1(pref.key), pref.value);
}

void TWD_prefs::load(const TWD_Settings& settings) {
  for (const PrefDefault& pref : default_prefs) {
    const QString key = QString::fromLatin1(pref.key);
    if (!settings.contains(key)) continue;
    // A stored text that is not a number must not become 0, which for most keys
    // is a real choice ("Normal White", "None", ...); it falls back to the default.
    bool ok = false;
    const int stored = settings.value(key, pref.value).toInt(&ok);
    insert(key, ok ? stored : pref.value);
  }
}

void TWD_prefs::store(TWD_Settings& settings) const {
  for (const PrefDefault& pref : default_prefs) {
    const QString key = QString::fromLatin1(pref.key);
    settings.setValue(key, value(key));
  }
}

/*
 * Opens the per-user native settings store for this program, and enters the group when one is
 * given.
 */
#include "batch/twd_settings.h"

TWD_Settings::TWD_Settings(const char* group)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("sensa-llc"), QStringLiteral("Twindle")) {
  if (group) beginGroup(QString::fromUtf8(group));
}

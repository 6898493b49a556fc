#pragma once

#include <QSettings>

// The per-user settings store of the program; create one on the stack for each
// load or save, its destruction flushes it.
class TWD_Settings : public QSettings {
 public:
  explicit TWD_Settings(const char* group = nullptr);
};

#pragma once

#include <QMap>
#include <QString>

class TWD_Settings;

// The user's preferences, key to integer value; a key that is not present reads 0.
class TWD_prefs : public QMap<QString, int> {
 public:
  TWD_prefs();

  // Keys absent from the store keep their current value; a stored value that does
  // not convert to a number reads as the key's default.
  void load(const TWD_Settings& settings);
  void store(TWD_Settings& settings) const;
};

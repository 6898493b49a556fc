#include "batch/twd_prefs.h"
#include "batch/twd_settings.h"

#include <gtest/gtest.h>

namespace {

class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { TWD_Settings().clear(); }
  void TearDown() override { TWD_Settings().clear(); }
};

}  // namespace

TEST_F(PrefsTest, DefaultsOfTheEightPreferences) {
  const TWD_prefs prefs;
  const QMap<QString, int> defaults = {
      {"UpdatesCheckFrequency", 3},
      {"DNGCompression", 0},
      {"SubtractBlack", 0},
      {"EmbedStandardProfile", 1},
      {"DebugLog", 0},
      {"ThreadCount", 4},
      {"DNGDataMax", 1},
      {"StandardFontSize", 1},
  };
  using PrefsMap = QMap<QString, int>;
  EXPECT_EQ(static_cast<const PrefsMap&>(prefs), defaults);
  EXPECT_EQ(prefs.value("NoSuchPreference"), 0);
}

TEST_F(PrefsTest, LoadTakesStoredKeysAndKeepsTheRest) {
  {
    TWD_Settings settings;
    settings.setValue("ThreadCount", 2);
    settings.setValue("DebugLog", QStringLiteral("2"));
    settings.setValue("DNGDataMax", QStringLiteral("not a number"));
    settings.setValue("UnrelatedKey", 9);
  }
  TWD_prefs prefs;
  prefs["SubtractBlack"] = 1;
  prefs.load(TWD_Settings());
  EXPECT_EQ(prefs.value("ThreadCount"), 2);
  EXPECT_EQ(prefs.value("DebugLog"), 2);
  EXPECT_EQ(prefs.value("DNGDataMax"), 1);
  EXPECT_EQ(prefs.value("SubtractBlack"), 1);
  EXPECT_EQ(prefs.value("EmbedStandardProfile"), 1);
  EXPECT_FALSE(prefs.contains("UnrelatedKey"));
}

TEST_F(PrefsTest, StoreWritesAllEightForTheNextLoad) {
  TWD_prefs prefs;
  prefs["StandardFontSize"] = 12;
  {
    TWD_Settings settings;
    prefs.store(settings);
  }
  const TWD_Settings settings;
  EXPECT_EQ(settings.allKeys().size(), 8);
  EXPECT_EQ(settings.value("StandardFontSize").toInt(), 12);
  EXPECT_EQ(settings.value("UpdatesCheckFrequency").toInt(), 3);
  TWD_prefs loaded;
  loaded.load(settings);
  EXPECT_EQ(loaded, prefs);
}

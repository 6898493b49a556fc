/*
 * Tests TWD_prefs against stored settings: store() writes eight keys and load() reads them back. A
 * key that was not stored keeps the member's value, and an unreadable or out-of-range value gives
 * the default. The fixture clears TWD_Settings before and after each test, so every TWD_Settings a
 * test makes sees only what that test wrote.
 */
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

TEST_F(PrefsTest, DefaultsOfTheEightPreferencesAsStored) {
  {
    TWD_Settings settings;
    TWD_prefs().store(settings);
  }
  const TWD_Settings settings;
  const struct {
    const char* key;
    int value;
  } defaults[] = {
      {"UpdatesCheckFrequency", 3},
      {"DNGCompression", 0},
      {"SubtractBlack", 0},
      {"EmbedStandardProfile", 1},
      {"DebugLog", 0},
      {"ThreadCount", 4},
      {"DNGDataMax", 1},
      {"StandardFontSize", 1},
  };
  // Exactly eight keys: store() writes nothing beyond the table.
  EXPECT_EQ(settings.allKeys().size(), 8);
  for (const auto& d : defaults) {
    EXPECT_EQ(settings.value(d.key).toInt(), d.value) << d.key;
  }
}

TEST_F(PrefsTest, LoadTakesStoredKeysAndKeepsTheRest) {
  {
    TWD_Settings settings;
    settings.setValue("ThreadCount", 2);
    // A numeric string is read as its number.
    settings.setValue("DebugLog", QStringLiteral("2"));
    // Unreadable text gives the default 1, not the 3 set before load.
    settings.setValue("DNGDataMax", QStringLiteral("not a number"));
    // An unknown key is ignored.
    settings.setValue("UnrelatedKey", 9);
  }
  TWD_prefs prefs;
  prefs.subtractBlack = 1;
  prefs.dngDataMax = 3;
  prefs.load(TWD_Settings());
  EXPECT_EQ(prefs.threadCount, 2);
  EXPECT_EQ(prefs.debugLog, 2);
  EXPECT_EQ(prefs.dngDataMax, 1);
  // SubtractBlack was not stored, so the value set before load survives.
  EXPECT_EQ(prefs.subtractBlack, 1);
  EXPECT_EQ(prefs.embedStandardProfile, 1);
}

TEST_F(PrefsTest, AStoredValueOutsideItsRangeReadsAsTheDefault) {
  const struct {
    const char* key;
    int stored;
    // A pointer to member lets one loop check every field.
    int TWD_prefs::*member;
    int expected;
  } cases[] = {
      {"UpdatesCheckFrequency", 6, &TWD_prefs::updatesCheckFrequency, 6},
      {"UpdatesCheckFrequency", 7, &TWD_prefs::updatesCheckFrequency, 3},
      {"DNGCompression", 2, &TWD_prefs::dngCompression, 0},
      {"SubtractBlack", -1, &TWD_prefs::subtractBlack, 0},
      {"EmbedStandardProfile", 0, &TWD_prefs::embedStandardProfile, 0},
      {"DebugLog", 3, &TWD_prefs::debugLog, 0},
      {"ThreadCount", 0, &TWD_prefs::threadCount, 4},
      {"DNGDataMax", 3, &TWD_prefs::dngDataMax, 3},
      {"DNGDataMax", 4, &TWD_prefs::dngDataMax, 1},
      {"StandardFontSize", 0, &TWD_prefs::standardFontSize, 0},
      {"StandardFontSize", -3, &TWD_prefs::standardFontSize, 1},
  };
  for (const auto& c : cases) {
    TWD_Settings().setValue(c.key, c.stored);
    TWD_prefs prefs;
    // Starting from 99 shows load set the member: UpdatesCheckFrequency 6 is kept while 7 gives
    // the default 3, and DNGDataMax 3 is kept while 4 gives 1.
    prefs.*c.member = 99;
    prefs.load(TWD_Settings());
    EXPECT_EQ(prefs.*c.member, c.expected) << c.key << " " << c.stored;
    // Cleared so the next case reads only its own key.
    TWD_Settings().clear();
  }
}

TEST_F(PrefsTest, StoreWritesAllEightForTheNextLoad) {
  TWD_prefs prefs;
  prefs.standardFontSize = 12;
  prefs.dngDataMax = 2;
  {
    TWD_Settings settings;
    prefs.store(settings);
  }
  const TWD_Settings settings;
  EXPECT_EQ(settings.allKeys().size(), 8);
  EXPECT_EQ(settings.value("StandardFontSize").toInt(), 12);
  EXPECT_EQ(settings.value("DNGDataMax").toInt(), 2);
  EXPECT_EQ(settings.value("UpdatesCheckFrequency").toInt(), 3);
  TWD_prefs loaded;
  loaded.load(settings);
  // A stored-then-loaded copy equals the original, and the change to debugLog shows the comparison
  // sees that field.
  EXPECT_EQ(loaded, prefs);
  loaded.debugLog = 1;
  EXPECT_NE(loaded, prefs);
}

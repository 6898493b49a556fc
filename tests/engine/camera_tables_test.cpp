/*
 * Tests the camera tables and the helpers that read them. Covered are matching a camera name to
 * its profile record, the geometry, matrices and table sizes stored in records, mapping an ISO to
 * a column, and baseline exposure offsets per ISO. The fixture tests set a few fields on a fresh
 * Sensa object and check the DNG value each helper derives from them and a camera name.
 */
#include "assembly/camera_tables.h"

#include <sensa/sensa.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Matching ignores case, so "CANON eos r8" finds "EOS R8", and the model must end the name. "Canon
// EOS R6" finds nothing although Mark II and Mark III records exist, and "EOS R" begins "Canon EOS
// R100" but does not end it.
TEST(CameraTables, LookupMatchesTheFirstRecordWhoseModelEndsTheName) {
  const struct {
    const char* name;
    const char* model;  // null: no record
  } cases[] = {
      {"Canon EOS R5 C", "EOS R5 C"},
      {"Canon EOS R5", "EOS R5"},
      {"Canon EOS R5 Mark II", "EOS R5 Mark II"},
      {"Canon EOS R", "EOS R"},
      {"CANON eos r8", "EOS R8"},
      {"Canon EOS R6 Mark III", "EOS R6 Mark III"},
      {"Canon EOS 5D Mark IV", "EOS 5D Mark IV"},
      {"Canon EOS R100", nullptr},
      {"Canon EOS R6", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    // Records come back as pointers into the tables, with null for no record.
    const camera_profile_t* record = lookup_camera(c.name);
    if (!c.model) {
      EXPECT_EQ(record, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(record, nullptr) << c.name;
    EXPECT_EQ(record->model, c.model) << c.name;
    EXPECT_EQ(record->make, "Canon");
  }
}

TEST(CameraTables, RecordsHoldTheirGeometryMatricesAndTableLayout) {
  const camera_profile_t* r5 = lookup_camera("Canon EOS R5");
  ASSERT_NE(r5, nullptr);
  EXPECT_EQ(r5->rawWidth, 8352);
  EXPECT_EQ(r5->rawHeight, 5586);
  // The four values follow DNG's ActiveArea order of top, left, bottom, right, so the area ends at
  // the raw height and width, 5586 and 8352.
  EXPECT_EQ(std::vector<int>(r5->activeArea, r5->activeArea + 4), std::vector<int>({96, 128, 5586, 8352}));
  EXPECT_EQ(r5->cropOrigin[0], 16);
  EXPECT_EQ(r5->cropSize[1], 5464);
  EXPECT_EQ(r5->illuminant1, 17);
  EXPECT_EQ(r5->illuminant2, 21);
  EXPECT_FLOAT_EQ(r5->colorMatrix1[1], -0.6048f);
  EXPECT_FLOAT_EQ(r5->forwardMatrix2[8], 0.7160f);

  const camera_profile_t* r10 = lookup_camera("Canon EOS R10");
  ASSERT_NE(r10, nullptr);
  EXPECT_EQ(r10->cropOrigin[0], 24);
  EXPECT_EQ(r10->cropOrigin[1], 12);
  EXPECT_FLOAT_EQ(r10->colorMatrix2[6], -0.0569f);

  // Shared matrices: R5 C as R5, R8 as R6 Mark II.
  const camera_profile_t* r5c = lookup_camera("Canon EOS R5 C");
  const camera_profile_t* r8 = lookup_camera("Canon EOS R8");
  const camera_profile_t* r6ii = lookup_camera("Canon EOS R6 Mark II");
  ASSERT_TRUE(r5c && r8 && r6ii);
  // Both are 3x3 matrices stored as nine floats; equal entries show that the records share their
  // values.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(r5c->colorMatrix1[i], r5->colorMatrix1[i]);
    EXPECT_EQ(r8->forwardMatrix2[i], r6ii->forwardMatrix2[i]);
  }

  for (const char* name : {"Canon EOS R5 Mark II", "Canon EOS R7", "Canon EOS R"}) {
    const camera_profile_t* r = lookup_camera(name);
    ASSERT_NE(r, nullptr);
    // Table sizes follow from the divisions at three floats per entry: 90 × 30 × 1 = 2700 entries
    // give 8100 floats, and 36 × 8 × 16 = 4608 entries give 13824.
    EXPECT_EQ(std::vector<int>(r->hueSatDivisions, r->hueSatDivisions + 3), std::vector<int>({90, 30, 1}));
    EXPECT_EQ(std::vector<int>(r->lookDivisions, r->lookDivisions + 3), std::vector<int>({36, 8, 16}));
    EXPECT_EQ(r->hueSat1Count, 8100u);
    EXPECT_EQ(r->hueSat2Count, 8100u);
    EXPECT_EQ(r->lookCount, 13824u);
    // Neutral deltas throughout.
    for (size_t i = 0; i < r->lookCount; i += 3) {
      ASSERT_EQ(r->look[i], 0.0);
      ASSERT_EQ(r->look[i + 1], 1.0);
      ASSERT_EQ(r->look[i + 2], 1.0);
    }
  }
}

// Values at or below zero give -1, and 110 and 111 stay at column 7 while 112 moves to 8. The top
// column 55 holds 409600 and still takes 450560, 10% above it, while one more gives -1. At the
// bottom, 29 still maps to column 0 and 28 does not.
TEST(CameraTables, IsoRoundsToTheNearestColumnByRatio) {
  const struct {
    int iso;
    int column;
  } cases[] = {
      {100, 7}, {110, 7},     {600, 18},    {32, 0},      {29, 0},  {28, -1}, {0, -1},
      {-5, -1}, {409600, 55}, {450560, 55}, {450561, -1}, {111, 7}, {112, 8}, {6400, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(round_iso(c.iso), c.column) << c.iso;
}

// Unlike lookup_camera, this match is case-sensitive. -999 marks no value, whether the camera is
// unknown or the ISO has no column, and a fractional ISO such as 100.9 falls in the column of 100.
TEST(CameraTables, BaselineOffsetsComeFromTheFirstEntryEndingTheName) {
  EXPECT_FLOAT_EQ(base_ble(100, "Canon EOS R5 Mark II"), 0.37f);
  EXPECT_FLOAT_EQ(base_ble(409600, "Canon EOS R5 Mark II"), 0.61f);
  EXPECT_FLOAT_EQ(base_ble(100, "Canon EOS R5 C"), 0.01f);
  EXPECT_FLOAT_EQ(base_ble(102400, "Canon EOS R5"), 0.3f);
  EXPECT_FLOAT_EQ(base_ble(12800, "Canon EOS R5"), -0.15f);
  EXPECT_FLOAT_EQ(base_ble(100.9f, "Canon EOS R8"), 0.21f);
  EXPECT_FLOAT_EQ(base_ble(400, "Canon EOS 5D Mark IV"), 0.23f);
  EXPECT_FLOAT_EQ(base_ble(400, "Canon EOS R"), 0.48f);
  // Exact case, ISO without a column, unknown camera.
  EXPECT_EQ(base_ble(100, "Canon eos r5"), -999.0f);
  EXPECT_EQ(base_ble(0, "Canon EOS R5"), -999.0f);
  EXPECT_EQ(base_ble(500000, "Canon EOS R5"), -999.0f);
  EXPECT_EQ(base_ble(1e30f, "Canon EOS R5"), -999.0f);
  EXPECT_EQ(base_ble(100, "Canon EOS R100"), -999.0f);
}

// Each test gets its own Sensa object, so fields set in one test never reach another.
class CameraLibraryFixture : public ::testing::Test {
 protected:
  std::unique_ptr<Sensa> lib = std::make_unique<Sensa>();
};

// Traced: log2(16383 − 2048) = log2(14335) ≈ 13.807. Subtracting 13.66 and adding R5 Mark II's
// offset of 0.37 at ISO 100 gives ≈ 0.517.
TEST_F(CameraLibraryFixture, BaselineExposureFollowsWhiteBlackAndIso) {
  lib->isoSpeed = 100;
  lib->canonMeanBlack = 2048;
  lib->canonSpecularWhite = 16383;
  EXPECT_NEAR(cameraBLE(lib.get(), "Canon EOS R5 Mark II"), std::log2(14335.0) - 13.66 + 0.37, 1e-5);
  EXPECT_NEAR(cameraBLE(lib.get(), "Canon EOS R5 Mark II"), 0.517, 1e-3);

  const struct {
    float iso;
    int black, white;
  } zeroCases[] = {{0, 2048, 16383}, {100, 0, 16383}, {100, 4096, 16383}, {100, 2048, 4096}, {100, 2048, 65536}};
  for (const auto& c : zeroCases) {
    lib->isoSpeed = c.iso;
    lib->canonMeanBlack = c.black;
    lib->canonSpecularWhite = c.white;
    EXPECT_EQ(cameraBLE(lib.get(), "Canon EOS R5 Mark II"), 0.0) << c.iso << " " << c.black << " " << c.white;
  }
  lib->isoSpeed = 100;
  lib->canonMeanBlack = 2048;
  lib->canonSpecularWhite = 16383;
  // An unknown camera has no offset and the result is 0, not the -999 that base_ble returns.
  EXPECT_EQ(cameraBLE(lib.get(), "Canon EOS R100"), 0.0);
}

// Each multiplier is inverted and scaled so green is 1: {2, 1, 1.5, 1} gives {0.5, 1, 0.6667, 1}.
TEST_F(CameraLibraryFixture, NeutralIsTheInverseMultiplierNormalisedToGreen) {
  const float m[4] = {2.0f, 1.0f, 1.5f, 1.0f};
  std::copy(m, m + 4, lib->asShotMultipliers);
  const dng_vector neutral = cameraNeutral(lib.get(), "Canon EOS R5");
  ASSERT_EQ(neutral.Count(), 4u);
  EXPECT_DOUBLE_EQ(neutral[0], 0.5);
  EXPECT_DOUBLE_EQ(neutral[1], 1.0);
  EXPECT_NEAR(neutral[2], 0.6667, 1e-4);
  EXPECT_DOUBLE_EQ(neutral[3], 1.0);

  // With one multiplier at zero, all four entries come back as 0, not just that one.
  lib->asShotMultipliers[3] = 0.0f;
  const dng_vector none = cameraNeutral(lib.get(), "Canon EOS R5");
  ASSERT_EQ(none.Count(), 4u);
  for (uint32 i = 0; i < 4; ++i) EXPECT_EQ(none[i], 0.0);
}

// The row's ratios to green are 2000/1000 = 2.0 for red and 1500/1000 = 1.5 for blue. The expected
// diagonal divides this camera's reference values by those ratios, green stays 1, and off-diagonal
// entries are 0.
TEST_F(CameraLibraryFixture, CalibrationBringsTheLightSourceRowToTheReference) {
  const int32_t row[4] = {2000, 1000, 1500, 1000};
  // Row 1 of wbCoeffs is the light source this camera compares.
  std::copy(row, row + 4, lib->wbCoeffs[1]);
  const dng_matrix cal = cameraCalibration(lib.get(), "Canon EOS R5 Mark II");
  ASSERT_EQ(cal.Rows(), 3u);
  ASSERT_EQ(cal.Cols(), 3u);
  EXPECT_NEAR(cal[0][0], 2.0629 / 2.0, 1e-6);
  EXPECT_DOUBLE_EQ(cal[1][1], 1.0);
  EXPECT_NEAR(cal[2][2], 1.5079 / 1.5, 1e-6);
  EXPECT_EQ(cal[0][1], 0.0);
  EXPECT_EQ(cal[2][0], 0.0);

  // The 5D Mark IV compares light source 11, a missing blue floors at 0.01.
  const int32_t row11[4] = {2251, 1000, 0, 1000};
  std::copy(row11, row11 + 4, lib->wbCoeffs[11]);
  const dng_matrix cal5d = cameraCalibration(lib.get(), "Canon EOS 5D Mark IV");
  EXPECT_NEAR(cal5d[0][0], 1.0, 1e-6);
  // Red at 2251/1000 equals the reference, giving 1.0. Blue at 0 floors at 0.01, so its entry is
  // the reference over 0.01, about 122.95.
  EXPECT_NEAR(cal5d[2][2], 1.2295 / 0.01, 1e-3);

  // No entry, or a row without red: all zero.
  for (const char* name : {"Canon EOS R100", "Canon EOS R10"}) {
    const dng_matrix zero = cameraCalibration(lib.get(), name);
    ASSERT_EQ(zero.Rows(), 3u) << name;
    // The matrix keeps its 3x3 shape even when every entry is 0.
    for (uint32 r = 0; r < 3; ++r)
      for (uint32 c = 0; c < 3; ++c) EXPECT_EQ(zero[r][c], 0.0) << name;
  }
}

// Flip codes 0, 3, 5 and 6 map to the four orientations; 1 and -1 have no mapping and fall back to
// Normal.
TEST_F(CameraLibraryFixture, OrientationFollowsTheFlipCode) {
  const struct {
    int flip;
    dng_orientation orientation;
  } cases[] = {
      {0, dng_orientation::Normal()},     {3, dng_orientation::Rotate180()}, {5, dng_orientation::Rotate90CCW()},
      {6, dng_orientation::Rotate90CW()}, {1, dng_orientation::Normal()},    {-1, dng_orientation::Normal()},
  };
  for (const auto& c : cases) {
    lib->flip = c.flip;
    // Orientations are compared by their Adobe code.
    EXPECT_EQ(cameraOrientation(lib.get()).GetAdobe(), c.orientation.GetAdobe()) << c.flip;
  }
}

}  // namespace

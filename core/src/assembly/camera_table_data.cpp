/*
 * Builds, on first use, the static tables the camera lookups search: one colour and geometry
 * record per listed body, the ISO columns, the per-ISO baseline-exposure offsets and the
 * white-balance reference ratios. Each getter fills a function-local static once and returns a
 * reference to it, so records, and the pointers they hold into the shared delta tables, stay valid
 * for the rest of the program. Record order follows kGeometries, and lookups return the first
 * match in that order. Bodies that share a sensor reuse one Matrices object, and every record
 * points at the same two neutral delta tables.
 */
#include "assembly/camera_table_data.h"

#include <cstddef>

namespace {

// Hue, saturation and value divisions of both hue/saturation maps: 90 x 30 x 1 = 2700 entries.
constexpr int kHueSatDivisions[3] = {90, 30, 1};
// Divisions of the look table: 36 x 8 x 16 = 4608 entries.
constexpr int kLookDivisions[3] = {36, 8, 16};

// Our standard profile puts no hue, saturation or value twist of its own on
// top of the matrices: every delta is neutral (hue shift 0, scales 1). The
// tables still have the divisions and layout raw editors expect of a
// standard profile, so a later tuned table drops in without other changes.
std::vector<double> neutralDeltas(const int divisions[3]) {
  // The product is taken in size_t so it cannot overflow int; kHueSatDivisions gives 2700 entries,
  // so 8100 doubles.
  const size_t entries = size_t(divisions[0]) * size_t(divisions[1]) * size_t(divisions[2]);
  std::vector<double> data;
  data.reserve(entries * 3);
  for (size_t i = 0; i < entries; ++i) {
    data.push_back(0.0);
    data.push_back(1.0);
    data.push_back(1.0);
  }
  return data;
}

const std::vector<double>& hueSatData() {
  // Built once, on the first call; hueSat1 and hueSat2 of every record point into this one const
  // buffer, so those pointers never dangle.
  static const std::vector<double> data = neutralDeltas(kHueSatDivisions);
  return data;
}

const std::vector<double>& lookData() {
  static const std::vector<double> data = neutralDeltas(kLookDivisions);
  return data;
}

// The two calibration pairs of one body: the first pair goes with illuminant1 and the second with
// illuminant2. Each matrix is 3 x 3, row-major.
struct Matrices {
  float colorMatrix1[9];
  float forwardMatrix1[9];
  float colorMatrix2[9];
  float forwardMatrix2[9];
};

const Matrices kR5MarkII = {
    {1.1261f, -0.5701f, 0.0384f, -0.3524f, 1.0833f, 0.3110f, -0.0024f, 0.0612f, 0.7273f},
    {0.4645f, 0.3554f, 0.1445f, 0.2073f, 0.7476f, 0.0451f, 0.0639f, 0.0014f, 0.7598f},
    {0.9396f, -0.2598f, -0.1207f, -0.4408f, 1.2296f, 0.2369f, -0.0505f, 0.1575f, 0.6077f},
    {0.4781f, 0.2675f, 0.2187f, 0.2657f, 0.6645f, 0.0698f, 0.1117f, 0.0012f, 0.7122f},
};
const Matrices kR5 = {
    {1.1600f, -0.6048f, 0.0405f, -0.3331f, 1.0643f, 0.3113f, -0.0007f, 0.0513f, 0.6109f},
    {0.4511f, 0.3708f, 0.1424f, 0.1946f, 0.7623f, 0.0431f, 0.0603f, 0.0015f, 0.7633f},
    {0.9766f, -0.2953f, -0.1254f, -0.4276f, 1.2116f, 0.2433f, -0.0437f, 0.1336f, 0.5131f},
    {0.4564f, 0.2880f, 0.2200f, 0.2522f, 0.6781f, 0.0697f, 0.1079f, 0.0013f, 0.7160f},
};
const Matrices kR6MarkII = {
    {1.1292f, -0.5791f, 0.0292f, -0.3230f, 1.0487f, 0.3185f, -0.0083f, 0.0959f, 0.7099f},
    {0.4314f, 0.3892f, 0.1436f, 0.2047f, 0.7533f, 0.0420f, 0.0765f, 0.0002f, 0.7483f},
    {0.9539f, -0.2795f, -0.1224f, -0.4175f, 1.1998f, 0.2458f, -0.0465f, 0.1755f, 0.6048f},
    {0.4547f, 0.2870f, 0.2226f, 0.2571f, 0.6720f, 0.0708f, 0.1115f, 0.0013f, 0.7123f},
};
const Matrices kR6MarkIII = {
    {1.0273f, -0.4611f, 0.0139f, -0.3922f, 1.1425f, 0.2856f, -0.0231f, 0.0839f, 0.6645f},
    {0.4995f, 0.3266f, 0.1382f, 0.2485f, 0.7091f, 0.0424f, 0.1080f, 0.0004f, 0.7167f},
    {0.8309f, -0.1786f, -0.1095f, -0.4851f, 1.2736f, 0.2353f, -0.0956f, 0.1911f, 0.5534f},
    {0.5045f, 0.2415f, 0.2184f, 0.2854f, 0.6442f, 0.0704f, 0.1324f, 0.0010f, 0.6917f},
};
const Matrices k5DMarkIV = {
    {0.6515f, -0.0927f, -0.0634f, -0.4068f, 1.1151f, 0.3359f, -0.0641f, 0.1839f, 0.7328f},
    {0.5716f, 0.2264f, 0.1663f, 0.3791f, 0.5665f, 0.0544f, 0.2297f, 0.0006f, 0.5948f},
    {0.6446f, -0.0366f, -0.0864f, -0.4436f, 1.2204f, 0.2513f, -0.0952f, 0.2496f, 0.6348f},
    {0.5497f, 0.1714f, 0.2433f, 0.3179f, 0.6022f, 0.0799f, 0.1484f, 0.0025f, 0.6742f},
};
const Matrices kR7 = {
    {1.2649f, -0.6460f, -0.0013f, -0.3506f, 1.0855f, 0.3061f, -0.0100f, 0.0741f, 0.7311f},
    {0.4475f, 0.3644f, 0.1524f, 0.2027f, 0.7486f, 0.0486f, 0.0725f, 0.0014f, 0.7513f},
    {1.0424f, -0.3138f, -0.1300f, -0.4221f, 1.1938f, 0.2584f, -0.0547f, 0.1658f, 0.6183f},
    {0.4590f, 0.2857f, 0.2196f, 0.2642f, 0.6660f, 0.0698f, 0.1219f, 0.0039f, 0.6994f},
};
const Matrices kR10 = {
    {1.1329f, -0.4571f, -0.0594f, -0.3571f, 1.1254f, 0.2655f, -0.0244f, 0.1447f, 0.5672f},
    {0.4541f, 0.3566f, 0.1536f, 0.2634f, 0.6872f, 0.0494f, 0.1268f, 0.0011f, 0.6972f},
    {0.9269f, -0.2012f, -0.1107f, -0.3990f, 1.1762f, 0.2527f, -0.0569f, 0.2093f, 0.4913f},
    {0.4658f, 0.2699f, 0.2286f, 0.2702f, 0.6559f, 0.0739f, 0.1244f, 0.0033f, 0.6974f},
};
const Matrices kR = {
    {0.9605f, -0.3678f, -0.0150f, -0.4268f, 1.2125f, 0.2412f, -0.0364f, 0.1578f, 0.6818f},
    {0.5064f, 0.3309f, 0.1270f, 0.3045f, 0.6588f, 0.0367f, 0.1468f, 0.0004f, 0.6779f},
    {0.8293f, -0.1789f, -0.1094f, -0.5025f, 1.2925f, 0.2327f, -0.1199f, 0.2769f, 0.6108f},
    {0.4787f, 0.2720f, 0.2136f, 0.2773f, 0.6536f, 0.0691f, 0.1246f, 0.0010f, 0.6996f},
};

// Per-body layout that is copied into a record. model is the suffix matched against camera names,
// and several bodies can share one Matrices: EOS R5 C uses kR5 and EOS R8 uses kR6MarkII.
struct Geometry {
  const char* model;
  int rawWidth, rawHeight;
  int activeArea[4];
  int cropOrigin[2];
  int cropSize[2];
  const Matrices* matrices;
};

// The three lists one after the other, in search order.
const Geometry kGeometries[] = {
    // list 1
    {"EOS R5 Mark II", 8480, 5650, {162, 258, 5650, 8480}, {14, 14}, {8192, 5464}, &kR5MarkII},
    {"EOS R5", 8352, 5586, {96, 128, 5586, 8352}, {16, 16}, {8192, 5464}, &kR5},
    {"EOS R5 C", 8352, 5586, {96, 128, 5586, 8352}, {16, 16}, {8192, 5464}, &kR5},
    // list 2
    {"EOS R6 Mark II", 6188, 4120, {96, 154, 4120, 6188}, {14, 12}, {6000, 4000}, &kR6MarkII},
    {"EOS R6 Mark III", 7144, 4760, {98, 162, 4760, 7144}, {10, 10}, {6960, 4640}, &kR6MarkIII},
    {"EOS 5D Mark IV", 6880, 4544, {54, 148, 4544, 6868}, {0, 0}, {6720, 4480}, &k5DMarkIV},
    {"EOS R7", 7128, 4732, {72, 144, 4732, 7128}, {12, 12}, {6960, 4640}, &kR7},
    // list 3
    {"EOS R8", 6188, 4120, {96, 154, 4120, 6188}, {14, 12}, {6000, 4000}, &kR6MarkII},
    {"EOS R10", 6192, 4060, {40, 144, 4060, 6192}, {24, 12}, {6000, 4000}, &kR10},
    {"EOS R", 6888, 4546, {58, 156, 4546, 6888}, {0, 0}, {6720, 4480}, &kR},
};

// The length is part of both parameter types, so a matrix of the wrong size fails to compile
// rather than copying too little.
template <size_t N>
void copyArray(const float (&from)[N], float (&to)[N]) {
  for (size_t i = 0; i < N; ++i) to[i] = from[i];
}

// Value-initialising the record first leaves no field indeterminate. For EOS R5 Mark II the active
// area is 8480 - 258 = 8222 wide and 5650 - 162 = 5488 high, and the default crop reaches 14 +
// 8192 = 8206 by 14 + 5464 = 5478, which fits inside it.
camera_profile_t makeRecord(const Geometry& g) {
  camera_profile_t r{};
  r.make = "Canon";
  r.model = g.model;
  r.rawWidth = g.rawWidth;
  r.rawHeight = g.rawHeight;
  for (int i = 0; i < 4; ++i) r.activeArea[i] = g.activeArea[i];
  for (int i = 0; i < 2; ++i) {
    r.cropOrigin[i] = g.cropOrigin[i];
    r.cropSize[i] = g.cropSize[i];
  }
  // The illuminant codes are the same for every record; only the matrices differ from body to
  // body.
  r.illuminant1 = 17;
  copyArray(g.matrices->colorMatrix1, r.colorMatrix1);
  copyArray(g.matrices->forwardMatrix1, r.forwardMatrix1);
  r.illuminant2 = 21;
  copyArray(g.matrices->colorMatrix2, r.colorMatrix2);
  copyArray(g.matrices->forwardMatrix2, r.forwardMatrix2);
  for (int i = 0; i < 3; ++i) {
    r.lookDivisions[i] = kLookDivisions[i];
    r.hueSatDivisions[i] = kHueSatDivisions[i];
  }
  // The counts are numbers of doubles, three per map entry: 8100 here and 13824 for the look
  // table.
  r.hueSat1Count = r.hueSat2Count = hueSatData().size();
  r.hueSat1 = r.hueSat2 = hueSatData().data();
  r.lookCount = lookData().size();
  r.look = lookData().data();
  return r;
}

// Offsets given as runs of inclusive column ranges.
struct OffsetRun {
  // Columns first through last, both included, take offset. They are indexes into isoColumns and
  // must lie within 0 .. kIsoColumnCount - 1.
  int first, last;
  float offset;
};

camera_ble_entry_t makeBleEntry(const char* model, std::initializer_list<OffsetRun> runs) {
  // The braces value-initialise offsets, so a column no run covers keeps 0 EV; a later run over
  // the same column overwrites an earlier one.
  camera_ble_entry_t entry{model, {}};
  for (const OffsetRun& run : runs)
    for (int i = run.first; i <= run.last; ++i) entry.offsets[size_t(i)] = run.offset;
  return entry;
}

}  // namespace

const std::vector<camera_profile_t>& cameraProfiles() {
  static const std::vector<camera_profile_t> records = [] {
    std::vector<camera_profile_t> list;
    for (const Geometry& g : kGeometries) list.push_back(makeRecord(g));
    return list;
  }();
  return records;
}

const std::array<int, kIsoColumnCount>& isoColumns() {
  // 56 ascending speeds in four rows of 14. round_iso turns an ISO into an index here, and that
  // index picks the offset in every baseline-exposure entry: column 7 is ISO 100 and column 47 is
  // ISO 102400.
  static const std::array<int, kIsoColumnCount> columns = {
      32,    35,    40,    50,    64,    70,     80,     100,    125,    140,    160,    200,    250,    280,
      320,   400,   500,   560,   640,   800,    1000,   1100,   1250,   1600,   2000,   2200,   2500,   3200,
      4000,  4500,  5000,  6400,  8000,  9000,   10000,  12800,  16000,  18000,  20000,  25600,  32000,  36000,
      40000, 51200, 64000, 72000, 80000, 102400, 128000, 144000, 160000, 204800, 256000, 288000, 320000, 409600};
  return columns;
}

const std::vector<camera_ble_entry_t>& baselineExposureTable() {
  static const std::vector<camera_ble_entry_t> table = [] {
    // Covers every column from 0 to 55, and from column 47 (ISO 102400) up the offset is +0.3 EV.
    // Used for both EOS R5 C and EOS R5.
    const std::initializer_list<OffsetRun> r5 = {
        {0, 6, -0.69f},   {7, 7, 0.01f},   {8, 11, -0.09f},  {12, 12, 0.01f},  {13, 13, -0.09f}, {14, 14, -0.1f},
        {15, 19, -0.05f}, {20, 20, -0.1f}, {21, 21, -0.05f}, {22, 22, -0.1f},  {23, 23, -0.05f}, {24, 24, -0.1f},
        {25, 31, -0.05f}, {32, 32, -0.1f}, {33, 34, -0.05f}, {35, 35, -0.15f}, {36, 46, -0.1f},  {47, 55, 0.3f}};
    // Columns 0-14 are ISO 32-320, 15-50 are ISO 400-160000 and 51-55 are ISO 204800-409600. Used
    // for both EOS R6 Mark II and EOS R8.
    const std::initializer_list<OffsetRun> r6MarkII = {{0, 14, 0.21f}, {15, 50, 0.35f}, {51, 55, 0.61f}};
    // base_ble scans these in order with a case-sensitive suffix test, and the first match wins.
    return std::vector<camera_ble_entry_t>{
        makeBleEntry("EOS R5 Mark II", {{0, 14, 0.37f}, {15, 50, 0.36f}, {51, 55, 0.61f}}),
        makeBleEntry("EOS R5 C", r5),
        makeBleEntry("EOS R5", r5),
        makeBleEntry("EOS R6 Mark III", {{0, 6, -0.8f}, {7, 14, 0.2f}, {15, 35, 0.35f}, {36, 55, 0.2f}}),
        makeBleEntry("EOS R6 Mark II", r6MarkII),
        makeBleEntry("EOS R7", {{0, 14, 0.46f}, {15, 55, 0.51f}}),
        makeBleEntry("EOS R8", r6MarkII),
        makeBleEntry("EOS R10", {{0, 7, 0.51f}, {8, 10, 0.36f}, {11, 14, 0.31f}, {15, 55, 0.46f}}),
        makeBleEntry("EOS R", {{0, 6, -0.53f}, {7, 13, 0.32f}, {14, 30, 0.48f}, {31, 55, 0.23f}}),
        makeBleEntry("EOS 5D Mark IV", {{0, 6, -0.93f}, {7, 13, 0.07f}, {14, 55, 0.23f}}),
    };
  }();
  return table;
}

const std::vector<camera_calibration_ref_t>& calibrationReferences() {
  // cameraCalibration scans these in order with a case-sensitive suffix test. lightSource chooses
  // which row of the library's white-balance table is read, and it differs between bodies.
  static const std::vector<camera_calibration_ref_t> table = {
      {"EOS R5 Mark II", 1, 2.0629f, 1.5079f}, {"EOS R5", 1, 1.9249f, 1.8681f},
      {"EOS R5 C", 1, 1.9248f, 1.8682f},       {"EOS R6 Mark III", 1, 1.8925f, 1.69536f},
      {"EOS R6 Mark II", 1, 1.8927f, 1.4971f}, {"EOS R7", 1, 1.7813f, 1.5059f},
      {"EOS R8", 1, 1.8927f, 1.4971f},         {"EOS R10", 255, 1.69831f, 1.73242f},
      {"EOS R", 1, 1.9844f, 1.4629f},          {"EOS 5D Mark IV", 11, 2.251f, 1.2295f},
  };
  return table;
}

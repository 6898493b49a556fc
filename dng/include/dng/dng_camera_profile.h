/*
 * Holds a camera colour profile as plain values: each setter stores its argument and each getter
 * returns it unchanged. Null strings are stored as empty. The embed policy carries a separate flag
 * that is set once the policy is set. Both illuminants start as lsUnknown and the policy as
 * pepAllowCopying until they are given.
 */
#pragma once
// A camera colour profile: colour matrices for two illuminants, optional forward
// matrices, hue/saturation maps and look table, and its descriptive tags. The
// writer stores the negative's first profile in IFD0 exactly as set here.

#include <string>

#include "dng/dng_hue_sat_map.h"
#include "dng/dng_matrix.h"
#include "dng/dng_types.h"

// EXIF LightSource codes used as calibration illuminants.
enum : uint32 {
  // LightSource 0 states no calibration illuminant, and both illuminants start at this value.
  lsUnknown = 0,
  lsStandardLightA = 17,
  lsD65 = 21,
};

// ProfileEmbedPolicy values.
enum : uint32 {
  pepAllowCopying = 0,
  pepEmbedIfUsed = 1,
  pepEmbedNever = 2,
  pepNoRestrictions = 3,
};

// No setter checks its argument: matrices, maps, codes and strings are kept as given, apart from
// null strings becoming empty.
class dng_camera_profile {
 public:
  dng_camera_profile() = default;

  void SetColorMatrix1(const dng_matrix& m) { fColorMatrix1 = m; }
  void SetColorMatrix2(const dng_matrix& m) { fColorMatrix2 = m; }
  void SetForwardMatrix1(const dng_matrix& m) { fForwardMatrix1 = m; }
  void SetForwardMatrix2(const dng_matrix& m) { fForwardMatrix2 = m; }
  void SetCalibrationIlluminant1(uint32 light) { fCalibrationIlluminant1 = light; }
  void SetCalibrationIlluminant2(uint32 light) { fCalibrationIlluminant2 = light; }
  void SetName(const char* name) { fName = name ? name : ""; }
  void SetCopyright(const char* copyright) { fCopyright = copyright ? copyright : ""; }
  // Setting the policy also marks it as present. This lets HasEmbedPolicy tell an explicit
  // pepAllowCopying apart from the default of the same value.
  void SetEmbedPolicy(uint32 policy) {
    fEmbedPolicy = policy;
    fHasEmbedPolicy = true;
  }
  void SetProfileCalibrationSignature(const char* signature) { fCalibrationSignature = signature ? signature : ""; }
  void SetHueSatDeltas1(const dng_hue_sat_map& map) { fHueSatDeltas1 = map; }
  void SetHueSatDeltas2(const dng_hue_sat_map& map) { fHueSatDeltas2 = map; }
  void SetLookTable(const dng_hue_sat_map& table) { fLookTable = table; }

  const dng_matrix& ColorMatrix1() const { return fColorMatrix1; }
  const dng_matrix& ColorMatrix2() const { return fColorMatrix2; }
  const dng_matrix& ForwardMatrix1() const { return fForwardMatrix1; }
  const dng_matrix& ForwardMatrix2() const { return fForwardMatrix2; }
  uint32 CalibrationIlluminant1() const { return fCalibrationIlluminant1; }
  uint32 CalibrationIlluminant2() const { return fCalibrationIlluminant2; }
  const std::string& Name() const { return fName; }
  const std::string& Copyright() const { return fCopyright; }
  // False until SetEmbedPolicy is called; EmbedPolicy's value alone cannot tell whether a policy
  // was set.
  bool HasEmbedPolicy() const { return fHasEmbedPolicy; }
  uint32 EmbedPolicy() const { return fEmbedPolicy; }
  const std::string& ProfileCalibrationSignature() const { return fCalibrationSignature; }
  const dng_hue_sat_map& HueSatDeltas1() const { return fHueSatDeltas1; }
  const dng_hue_sat_map& HueSatDeltas2() const { return fHueSatDeltas2; }
  const dng_hue_sat_map& LookTable() const { return fLookTable; }

 private:
  dng_matrix fColorMatrix1;
  dng_matrix fColorMatrix2;
  dng_matrix fForwardMatrix1;
  dng_matrix fForwardMatrix2;
  // Both illuminants are lsUnknown until they are set, which states no calibration light for that
  // matrix.
  uint32 fCalibrationIlluminant1 = lsUnknown;
  uint32 fCalibrationIlluminant2 = lsUnknown;
  std::string fName;
  std::string fCopyright;
  // Read together with fHasEmbedPolicy, because its default is a valid policy value.
  uint32 fEmbedPolicy = pepAllowCopying;
  bool fHasEmbedPolicy = false;
  std::string fCalibrationSignature;
  dng_hue_sat_map fHueSatDeltas1;
  dng_hue_sat_map fHueSatDeltas2;
  dng_hue_sat_map fLookTable;
};

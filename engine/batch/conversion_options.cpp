/*
 * Resolves one batch's conversion options from the batch choices and the preferences, and compares
 * two option sets field by field.
 */
#include "batch/conversion_options.h"

#include "batch/twd_prefs.h"

ConversionOptions ConversionOptions::forBatch(const TWD_BatchOptions& batch, const TWD_prefs& prefs) {
  ConversionOptions options;
  options.processingType = twindle::processingMode(batch.processingType).type;
  options.writeDisparity = batch.writeDisparity;
  // A stored white-level value outside the three named modes falls back to SpecularWhite, so an
  // out-of-range preference still yields a defined mode.
  switch (prefs.dngDataMax) {
    case NormalWhite:
    case DataMaxWhite:
    case FormatMaxWhite:
      options.whiteLevel = TWD_WhiteLevelMode(prefs.dngDataMax);
      break;
    default:
      options.whiteLevel = SpecularWhite;
      break;
  }
  options.subtractBlack = prefs.subtractBlack != 0;
  // A stored compression value of 0 means compressed; any other value writes uncompressed DNGs.
  options.compressed = prefs.dngCompression == 0;
  options.embedProfile = prefs.embedStandardProfile != 0;
  options.halveFrame2Exposure = batch.halveFrame2Exposure;
  options.skipNotOverexposed = batch.skipNotOverexposed;
  // Only the skip and overwrite policies pass through; any other value numbers the outputs.
  switch (batch.existingFile) {
    case SkipExisting:
    case OverwriteExisting:
      options.existingFile = TWD_ExistingFilePolicy(batch.existingFile);
      break;
    default:
      options.existingFile = NumberExisting;
      break;
  }
  return options;
}

bool ConversionOptions::operator==(const ConversionOptions& other) const {
  // Every field takes part, so a field left out here would let two differing option sets compare
  // equal.
  return processingType == other.processingType && writeDisparity == other.writeDisparity &&
         whiteLevel == other.whiteLevel && subtractBlack == other.subtractBlack && compressed == other.compressed &&
         embedProfile == other.embedProfile && halveFrame2Exposure == other.halveFrame2Exposure &&
         skipNotOverexposed == other.skipNotOverexposed && existingFile == other.existingFile;
}

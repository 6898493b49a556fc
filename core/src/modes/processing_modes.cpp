/*
 * A fixed table of processing modes, built once on first use, looked up by mode type or by option
 * string.
 */
#include "twindle/core/processing_modes.h"

namespace twindle {

const std::vector<ProcessingMode>& processingModes() {
  static const std::vector<ProcessingMode> modes = {
      {ExtractSecondFrame, "Extract second frame", "", NoOutput, SecondFrameMark, false, true},
      {ExtractBothFrames, "Extract both frames", "--both", FirstFrameMark, SecondFrameMark, false, true},
      // A merged DNG has no second frame whose exposure time could be halved.
      {MergeBothFrames, "Merge both frames (highlight recovery)", "--merge", MergedFrameMark, NoOutput, false, false},
      {ExportViews, "Export both views and a disparity map", "--views", ViewAMark, ViewBMark, true, true},
  };
  return modes;
}

const ProcessingMode& processingMode(int type) {
  for (const ProcessingMode& mode : processingModes())
    if (mode.type == type) return mode;
  // An unknown type falls back to the ExtractBothFrames entry; the recursion ends because that
  // entry is in the table.
  return processingMode(ExtractBothFrames);
}

const ProcessingMode* processingModeForOption(const std::string& option) {
  // Without this, an empty option would match the second-frame entry, whose option string is
  // empty.
  if (option.empty()) return nullptr;
  for (const ProcessingMode& mode : processingModes())
    if (option == mode.option) return &mode;
  return nullptr;
}

}  // namespace twindle

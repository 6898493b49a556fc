#pragma once

#include <string>
#include <vector>

namespace twindle {

// What one Dual Pixel source becomes. The values are the ones the window stores
// as "processingMethod", so settings written by earlier versions keep working.
enum ProcessingType : int {
  ExtractSecondFrame = 0,
  ExtractBothFrames = 1,
  MergeBothFrames = 2,  // highlight recovery: one DNG of both frames
  ExportViews = 3,      // both views and a disparity map
};

// The frame marks of output names: frame 1 and frame 2 take the "Frame Suffix:"
// choice's marks, the others their own ("HR", "VA", "VB").
enum FrameMark : int {
  NoOutput = -1,
  FirstFrameMark = 0,
  SecondFrameMark = 1,
  MergedFrameMark = 2,
  ViewAMark = 3,
  ViewBMark = 4,
};

// Everything that tells one processing type from another, in one row: how users
// ask for it, how its outputs are named and what it writes.
struct ProcessingMode {
  ProcessingType type;
  // The window's "Processing type:" item.
  const char* label;
  // twindle-cli convert's option; empty for the type it writes without one.
  const char* option;
  // The marks of the source's first and second DNG (the first is frame 1, the
  // merged frame or view A; the second frame 2 or view B); NoOutput where the
  // type writes no such DNG.
  FrameMark firstOutput;
  FrameMark secondOutput;
  // The disparity map's files beside the DNGs, unless the user turns them off.
  bool writesMapFiles;
  // Frame 2's exposure time can be halved in its EXIF: the type writes frame 2's data.
  bool halvesSecondFrame;
};

// Every type, in the order of the window's list.
const std::vector<ProcessingMode>& processingModes();
// The row of a type; a value that is none of them reads as both frames, the
// catch-all of older settings.
const ProcessingMode& processingMode(int type);
// The row whose command-line option is `option`; null for none.
const ProcessingMode* processingModeForOption(const std::string& option);

}  // namespace twindle

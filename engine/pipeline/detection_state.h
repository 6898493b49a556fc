#pragma once

#include <QString>

struct CR2_data_item;

// Values of CR2_data_item::detectState.
enum CR2_detect_state {
  DetectAnalyzing = 0,
  DetectOK = 1,
  DetectUnsupportedCamera = 2,
  DetectNotDualPixel = 3,
  DetectDualPixel = 4,
  DetectError = 5,
};

// Text of the "Detection status" column; empty for a value outside the table.
QString detectStateText(int state);

// The state's text with the reason of an error: "Error (file is truncated)".
QString detectionText(const CR2_data_item& item);

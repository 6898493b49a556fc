#pragma once

class Sensa;

// The frame geometry DNG assembly needs, taken from the library object after
// the frame is unpacked.
struct sensa_crop_t {
  int rawWidth = 0;
  int rawHeight = 0;
  int topMargin = 0;
  int leftMargin = 0;
  int width = 0;  // visible area
  int height = 0;
  // The camera's recommended crop inside the raw frame.
  int cropTop = 0;
  int cropLeft = 0;
  int cropWidth = 0;
  int cropHeight = 0;
  // Colour index (0 red, 1 green, 2 blue, 3 second green) of the raw positions
  // (0,0), (0,1), (1,0), (1,1), by the rule black subtraction uses. Without a
  // library object: red at the origin.
  int cfaColors[4] = {0, 1, 3, 2};

  sensa_crop_t() = default;
  explicit sensa_crop_t(const Sensa& lib);
};

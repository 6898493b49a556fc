#pragma once

// Writes one-channel 32-bit floating-point TIFF files: little-endian,
// uncompressed strips, SampleFormat IEEE float, with an ImageDescription.

#include <string>

// Writes width x height samples (row by row) as a new file at `path` (the
// operating system's bytes). `description` is written as the ImageDescription;
// it must be 7-bit ASCII. False, with the reason in `error`, when the file cannot
// be written (nothing is then left under `path`).
bool writeFloatTiff(const std::string& path, int width, int height, const float* samples,
                    const std::string& description, std::string* error);

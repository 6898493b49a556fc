#pragma once

// Writes one-channel 32-bit floating-point TIFF files: little-endian,
// uncompressed strips, SampleFormat IEEE float, with an ImageDescription.

#include <QString>

// Writes width x height samples (row by row) to `path`, under a temporary name
// renamed over `path` only when complete. `description` is written as the
// ImageDescription; it must be 7-bit ASCII. False, with the reason in `error`,
// when the file cannot be written (nothing is then left under `path`).
bool writeFloatTiff(const QString& path, int width, int height, const float* samples, const QByteArray& description,
                    QString* error);

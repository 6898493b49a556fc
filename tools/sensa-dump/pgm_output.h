#pragma once

#include <string>

class Sensa;

// Writes the unpacked raw frame (rawHeight x rawWidth, masked borders
// included) as a binary 16-bit PGM, most significant byte first. Returns false
// with `error` set when the file cannot be written.
bool writeRawFramePgm(const Sensa& lib, const std::string& path, std::string& error);

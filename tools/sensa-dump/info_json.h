#pragma once

#include <string>

class Sensa;

// The fields of an opened (and possibly unpacked) file as one JSON object,
// without the closing brace so that error fields can follow.
std::string describeOpenedFile(Sensa& lib);

// `"error": code, "errorText": "..."` for a failed step.
std::string describeError(const char* key, int code);

// A JSON string literal for arbitrary bytes (non-ASCII bytes as \u00XX).
std::string jsonString(const char* text);

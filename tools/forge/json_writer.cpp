/*
 * Builds the JSON text in one string as calls arrive. firstInScope_ holds one flag per open object
 * or array, which stays true until that scope gets its first entry. afterKey_ marks that a key was
 * just written, so the next value follows it on the same line. beforeValue places commas and
 * newlines, closeScope checks the nesting, and str succeeds only once every scope is closed.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace forge {

// Indents by two spaces for each open scope.
void JsonWriter::newline() {
  out_ += '\n';
  out_.append(2 * firstInScope_.size(), ' ');
}

// A value right after a key gets no comma or newline. Inside a scope, every entry but the first is
// preceded by a comma, and each entry starts on its own line. At top level nothing is added.
void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!firstInScope_.empty()) {
    if (!firstInScope_.back()) out_ += ',';
    firstInScope_.back() = false;
    newline();
  }
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  firstInScope_.push_back(true);
  return *this;
}

// Rejects a close with no open scope, or with a key still waiting for its value. An empty scope
// closes on the same line, giving {} or [].
void JsonWriter::closeScope(char bracket) {
  if (firstInScope_.empty() || afterKey_) throw std::logic_error("no open JSON scope to close");
  const bool empty = firstInScope_.back();
  firstInScope_.pop_back();
  if (!empty) newline();
  out_ += bracket;
}

JsonWriter& JsonWriter::endObject() {
  closeScope('}');
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  firstInScope_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  closeScope(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendQuoted(name);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  beforeValue();
  appendQuoted(text);
  return *this;
}

void JsonWriter::appendQuoted(std::string_view text) {
  out_ += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out_ += escaped;
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

JsonWriter& JsonWriter::value(int64_t number) {
  beforeValue();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(uint64_t number) {
  beforeValue();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(double number) {
  beforeValue();
  // NaN and infinities have no JSON form, so they are written as null.
  if (!std::isfinite(number)) {
    out_ += "null";
    return *this;
  }
  char text[32];
  // Seventeen significant digits let any double be read back to the same value.
  std::snprintf(text, sizeof text, "%.17g", number);
  out_ += text;
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  beforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

std::string JsonWriter::str() const {
  if (!firstInScope_.empty()) throw std::logic_error("JSON document has open objects or arrays");
  return out_ + '\n';
}

}  // namespace forge

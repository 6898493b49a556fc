#pragma once
// A tiny streaming JSON writer for the truth files: objects, arrays, strings,
// integers, numbers and booleans, with commas and indentation handled.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace forge {

class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(int64_t number);
  JsonWriter& value(uint64_t number);
  JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
  JsonWriter& value(unsigned number) { return value(static_cast<uint64_t>(number)); }
  JsonWriter& value(double number);
  JsonWriter& value(bool flag);

  // An array of numbers on one line.
  template <typename Container>
  JsonWriter& array(const Container& values) {
    beforeValue();
    out_ += '[';
    bool first = true;
    for (const auto& v : values) {
      if (!first) out_ += ", ";
      first = false;
      out_ += std::to_string(v);
    }
    out_ += ']';
    return *this;
  }

  // The document; throws std::logic_error when objects or arrays are still open.
  std::string str() const;

 private:
  void beforeValue();
  void newline();
  void closeScope(char bracket);
  void appendQuoted(std::string_view text);
  std::string out_;
  std::vector<bool> firstInScope_;
  bool afterKey_ = false;
};

}  // namespace forge

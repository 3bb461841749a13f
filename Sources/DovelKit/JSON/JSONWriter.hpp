#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DovelKit/Text/NumberText.hpp"

namespace dovel {

// Compact JSON text, written straight into a string: members in the order the
// caller writes them, whole numbers within ±2^53 as integers, other doubles in
// their shortest round-trip form (appendJSONNumber). A non-finite number has no JSON form; writing one marks
// the writer failed, and its text must then not be used.
class JSONWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // Writes a member name; the next value written is that member's value.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(double value);
  void integer(std::int64_t value);
  void boolean(bool value);
  void null();
  // Inserts already encoded JSON as one value.
  void raw(std::string_view json);

  [[nodiscard]] bool failed() const { return failed_; }
  [[nodiscard]] const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool needsComma_ = false;
  bool failed_ = false;
};

// Appends `text` to `out` as a quoted JSON string.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace dovel

/*
 * Builds compact JSON text by appending to one string. appendJSONString quotes and escapes text.
 * Each writer method calls separate() before a value, key or opening bracket, so commas fall only
 * between siblings. needsComma_ is the only structural state: opening a container or writing a key
 * clears it, and each value or closing bracket sets it, so beginObject, key("a"), integer(1),
 * key("b") yields {"a":1,"b". Nothing here checks that begin and end calls balance or that a value
 * follows each key.
 */
#include "DovelKit/JSON/JSONWriter.hpp"

#include "DovelKit/Text/UTF8Sequence.hpp"

#include <charconv>
#include <cmath>

namespace dovel {

void appendJSONString(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Bytes that go out as they are, most of any text, are copied a run at a time.
  std::size_t runStart = 0;
  auto endRun = [&](std::size_t at) { out.append(text.substr(runStart, at - runStart)); };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up start a multibyte sequence. A nonzero length keeps the whole sequence in
    // the current run. Otherwise the run so far is flushed and the `invalid` bytes are skipped.
    if (c >= 0x80) {
      // JSON text is UTF-8: an ill-formed part becomes U+FFFD, as any reader
      // of ours would refuse the document otherwise.
      std::size_t invalid = 0;
      if (auto length = utf8SequenceLength(text.substr(i), invalid)) {
        i += length;
      } else {
        endRun(i);
        out += "\ufffd";
        i += invalid;
        runStart = i;
      }
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    endRun(i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xf]);
    }
    // The escaped byte is consumed, and the next run of copied bytes starts after it.
    runStart = ++i;
  }
  endRun(text.size());
  out.push_back('"');
}

void JSONWriter::separate() {
  if (needsComma_) out_.push_back(',');
  needsComma_ = true;
}

void JSONWriter::beginObject() {
  separate();
  out_.push_back('{');
  needsComma_ = false;
}

void JSONWriter::endObject() {
  out_.push_back('}');
  needsComma_ = true;
}

void JSONWriter::beginArray() {
  separate();
  out_.push_back('[');
  needsComma_ = false;
}

void JSONWriter::endArray() {
  out_.push_back(']');
  needsComma_ = true;
}

void JSONWriter::key(std::string_view name) {
  separate();
  appendJSONString(out_, name);
  out_.push_back(':');
  needsComma_ = false;
}

void JSONWriter::string(std::string_view text) {
  separate();
  appendJSONString(out_, text);
}

void JSONWriter::number(double value) {
  separate();
  // A non-finite number still writes null so the text keeps its shape, but failed_ tells the
  // caller the text must not be used.
  if (!std::isfinite(value)) {
    failed_ = true;
    out_ += "null";
    return;
  }
  appendJSONNumber(out_, value);
}

void JSONWriter::integer(std::int64_t value) {
  separate();
  // The longest int64 text, -9223372036854775808, is 20 characters, so 24 bytes hold any value.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
}

void JSONWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

void JSONWriter::null() {
  separate();
  out_ += "null";
}

// Appended unchecked, so the caller must supply exactly one well-formed JSON value.
void JSONWriter::raw(std::string_view json) {
  separate();
  out_ += json;
}

}  // namespace dovel

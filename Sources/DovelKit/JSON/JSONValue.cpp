/*
 * Converts between JSON text, Boost's tree and JSONValue, and writes and compares JSONValues.
 * fromData parses into a short-lived arena and copies the tree into a JSONValue with every number
 * as a double. It keeps the compacted source text only when no member was lost to a repeated name.
 * write emits that kept text as-is when present, so written numbers and member order survive a
 * round trip; otherwise it walks the value. Equality compares by content and ignores kept text.
 */
#include "DovelKit/JSON/JSONValue.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>

#include "DovelKit/JSON/JSONTexts.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Text/TextEquality.hpp"

namespace dovel {

namespace {

// The members of every object in the tree, which holds one of each name.
std::size_t memberCount(const JSONValue& value) {
  // Counts recursively; {"a":[{"b":1}]} gives 1 for a plus 1 for b, which is 2.
  std::size_t count = 0;
  if (const auto* array = value.ifArray()) {
    for (const auto& element : *array) count += memberCount(element);
  } else if (const auto* object = value.ifObject()) {
    count = object->size();
    for (const auto& [name, member] : *object) count += memberCount(member);
  }
  return count;
}

}  // namespace

Expected<JSONValue, DecodeError> JSONValue::fromData(std::string_view data) {
  // The parsed tree lives only until it is copied out: one arena, freed at
  // once, instead of an allocation per node.
  unsigned char buffer[4096];
  // The arena starts in the 4 KB stack buffer and grows on the heap when needed. All of it is
  // freed when fromData returns, after fromDOM has copied the tree out.
  boost::json::monotonic_resource arena(buffer, sizeof buffer);
  auto json = parseJSON(data, &arena);
  if (!json) return json.error();
  auto value = fromDOM(*json);
  value.keepText(data);
  return value;
}

void JSONValue::keepText(std::string_view written) {
  std::size_t members = 0;
  auto text = compactJSONText(written, members);
  // A repeated name collapses in the tree, so the counts differ and text_ stays empty. For
  // {"a":1,"a":2} the text counts 2 and the tree 1, so write uses the tree.
  if (members == memberCount(*this)) text_ = std::move(text);
}

JSONValue JSONValue::fromDOM(const boost::json::value& dom) {
  switch (dom.kind()) {
    case boost::json::kind::null:
      return JSONValue();
    case boost::json::kind::bool_:
      return JSONValue(dom.get_bool());
    case boost::json::kind::int64:
      // Integers become doubles, so values beyond 2^53 may be rounded.
      return JSONValue(static_cast<double>(dom.get_int64()));
    case boost::json::kind::uint64:
      return JSONValue(static_cast<double>(dom.get_uint64()));
    case boost::json::kind::double_:
      return JSONValue(dom.get_double());
    case boost::json::kind::string:
      return JSONValue(std::string(dom.get_string()));
    case boost::json::kind::array: {
      Array array;
      array.reserve(dom.get_array().size());
      for (const auto& element : dom.get_array()) array.push_back(fromDOM(element));
      return JSONValue(std::move(array));
    }
    case boost::json::kind::object: {
      Object object;
      for (const auto& member : dom.get_object()) {
        // insert_or_assign lets a later repeat of a name replace the earlier one, so the tree
        // keeps one entry per name.
        object.insert_or_assign(std::string(member.key()), fromDOM(member.value()));
      }
      return JSONValue(std::move(object));
    }
  }
  return JSONValue();
}

void JSONValue::write(JSONWriter& writer) const {
  // Kept source text is written as-is, so numbers keep their written digits and members their
  // written order.
  if (!text_.empty()) {
    writer.raw(text_);
    return;
  }
  switch (kind()) {
    case Kind::bool_:
      writer.boolean(std::get<bool>(value_));
      break;
    case Kind::number:
      writer.number(std::get<double>(value_));
      break;
    case Kind::string:
      writer.string(std::get<std::string>(value_));
      break;
    case Kind::array:
      writer.beginArray();
      for (const auto& element : std::get<Array>(value_)) element.write(writer);
      writer.endArray();
      break;
    case Kind::object:
      writer.beginObject();
      // Without kept text, members come out in the Object's own iteration order.
      for (const auto& [key, value] : std::get<Object>(value_)) {
        writer.key(key);
        value.write(writer);
      }
      writer.endObject();
      break;
    case Kind::null:
      writer.null();
      break;
  }
}

Expected<std::string, EncodeError> JSONValue::encoded() const { return encodeJSON(*this); }

boost::json::value JSONValue::foundationObject() const {
  switch (kind()) {
    case Kind::bool_:
      return boost::json::value(std::get<bool>(value_));
    case Kind::number:
      return boost::json::value(std::get<double>(value_));
    case Kind::string:
      return boost::json::value(std::get<std::string>(value_));
    case Kind::array: {
      boost::json::array array;
      for (const auto& element : std::get<Array>(value_)) array.push_back(element.foundationObject());
      return array;
    }
    case Kind::object: {
      boost::json::object object;
      for (const auto& [key, value] : std::get<Object>(value_)) object[key] = value.foundationObject();
      return object;
    }
    case Kind::null:
      return nullptr;
  }
  return nullptr;
}

// Kinds must match first, so the null case needs only true. Arrays and objects compare their
// elements recursively through this same operator.
bool operator==(const JSONValue& a, const JSONValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case JSONValue::Kind::bool_:
      return *a.ifBool() == *b.ifBool();
    case JSONValue::Kind::number:
      // Numbers compare as doubles, so -0.0 equals 0.0 here.
      return *a.ifNumber() == *b.ifNumber();
    case JSONValue::Kind::string:
      return canonicallyEqual(*a.ifString(), *b.ifString());
    case JSONValue::Kind::array:
      return *a.ifArray() == *b.ifArray();
    case JSONValue::Kind::object:
      return *a.ifObject() == *b.ifObject();
    case JSONValue::Kind::null:
      return true;
  }
  return false;
}

}  // namespace dovel

#pragma once

// What a record header needs to declare itself: its field table, the texts
// of its enumerations, equality, and the coder's entry points. The coder
// itself (RecordCoding.hpp, with Boost.JSON) is included only by the units
// that decode or encode a record without a compiled instance.
//
//   struct WidgetIcon {
//     Kind kind{};
//     std::string value;
//     static constexpr auto fields = std::tuple{
//         field("kind", &WidgetIcon::kind),
//         field("value", &WidgetIcon::value),
//     };
//   };
//
// - A `std::optional` field is absent when its member is missing or null and
//   is left out when encoding; every other field is required, unless its
//   entry says `WhenMissing::useDefault` (then a missing member reads as the
//   record's default and the field is still always written). A required
//   JSONValue field reads null as the null case.
// - A plain enumeration declares `enumTexts(E)` returning its (case, text)
//   pairs and is coded as that text.
// - A tagged enumeration is a `std::variant` of records that each carry
//   `static constexpr std::string_view tag`; it is coded as an object whose
//   "type" member names the case.
// - A record with departures specialises `Coder<T>`.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/JSON/DecodeError.hpp"
#include "DovelKit/Text/TextEquality.hpp"

namespace boost::json {
class value;
class object;
}  // namespace boost::json

namespace dovel {

class JSONWriter;
class DecodeContext;

// How a required field reads a missing member.
enum class WhenMissing { fail, useDefault };

template <class Owner, class Member>
struct Field {
  std::string_view name;
  Member Owner::*member;
  WhenMissing whenMissing = WhenMissing::fail;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view name, Member Owner::*member,
                                     WhenMissing whenMissing = WhenMissing::fail) {
  return {name, member, whenMissing};
}

template <class T>
concept Record = requires {
  T::fields;
};

template <class T>
concept TextEnum = std::is_enum_v<T> && requires {
  enumTexts(T{});
};

template <class T>
concept TaggedCase = Record<T> && requires {
  T::tag;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// decode(json, out, context) -> bool, encode(writer, value); defined in
// RecordCoding.hpp.
template <class T>
struct Coder;

// The text of an enumeration case.
template <TextEnum E>
constexpr std::string_view enumText(E value) {
  for (const auto& [item, text] : enumTexts(E{})) {
    if (item == value) return text;
  }
  return {};
}

// The case whose text equals `text` exactly, or nothing.
template <TextEnum E>
constexpr std::optional<E> enumFromText(std::string_view text) {
  for (const auto& [item, name] : enumTexts(E{})) {
    if (name == text) return item;
  }
  return std::nullopt;
}

// equal(a, b): records field by field, texts under canonical equivalence,
// anything else by its own ==.
template <class T>
struct Equality {
  static bool equal(const T& a, const T& b) { return a == b; }
};

template <>
struct Equality<std::string> {
  static bool equal(const std::string& a, const std::string& b) { return canonicallyEqual(a, b); }
};

template <class T>
struct Equality<std::optional<T>> {
  static bool equal(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || Equality<T>::equal(*a, *b);
  }
};

template <class T>
struct Equality<std::vector<T>> {
  static bool equal(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!Equality<T>::equal(a[i], b[i])) return false;
    }
    return true;
  }
};

template <class T, class Compare>
struct Equality<std::map<std::string, T, Compare>> {
  using Map = std::map<std::string, T, Compare>;
  static bool equal(const Map& a, const Map& b) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia->first != ib->first || !Equality<T>::equal(ia->second, ib->second)) return false;
    }
    return true;
  }
};

template <Record T>
struct Equality<T> {
  static bool equal(const T& a, const T& b) {
    return std::apply(
        [&](const auto&... fields) {
          return (Equality<std::remove_cvref_t<decltype(a.*(fields.member))>>::equal(a.*(fields.member),
                                                                                     b.*(fields.member)) &&
                  ...);
        },
        T::fields);
  }
};

template <TaggedCase... Cases>
struct Equality<std::variant<Cases...>> {
  static bool equal(const std::variant<Cases...>& a, const std::variant<Cases...>& b) {
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto& item) {
          using Case = std::remove_cvref_t<decltype(item)>;
          return Equality<Case>::equal(item, std::get<Case>(b));
        },
        a);
  }
};

template <Record T>
bool operator==(const T& a, const T& b) {
  return Equality<T>::equal(a, b);
}

template <class T>
bool equal(const T& a, const T& b) {
  return Equality<T>::equal(a, b);
}

// The coder's entry points, defined in RecordCoding.hpp.

// Decodes `T` from a parsed document.
template <class T>
Expected<T, DecodeError> decodeDOM(const boost::json::value& json);

// Decodes `T` from one JSON document's text; each JSONValue within it keeps
// the text it was written as (ValueTexts.hpp).
template <class T>
Expected<T, DecodeError> decodeJSON(std::string_view text);

// Decodes `T` from a document the system wrote (parseWrappedJSON), keeping
// texts as decodeJSON does.
template <class T>
Expected<T, DecodeError> decodeWrappedJSON(std::string_view text);

// Writes `value` into an open writer (inside an array or after a key).
template <class T>
void encodeJSON(JSONWriter& writer, const T& value);

// `value` as one compact JSON document; fails when a number is not finite.
template <class T>
Expected<std::string, EncodeError> encodeJSON(const T& value);

}  // namespace dovel

// The coder's entry points for a record that many units decode or encode are
// compiled once: its header declares them with DOVEL_EXTERN_RECORD_CODER and
// one source of DovelKit (which includes RecordCoding.hpp) instantiates them
// with DOVEL_RECORD_CODER_INSTANCE.
#define DOVEL_RECORD_CODER_ENTRY_POINTS(kind, T)                                  \
  kind template Expected<T, DecodeError> decodeDOM<T>(const boost::json::value&); \
  kind template Expected<T, DecodeError> decodeJSON<T>(std::string_view);         \
  kind template Expected<T, DecodeError> decodeWrappedJSON<T>(std::string_view);  \
  kind template void encodeJSON<T>(JSONWriter&, const T&);                        \
  kind template Expected<std::string, EncodeError> encodeJSON<T>(const T&)
#define DOVEL_EXTERN_RECORD_CODER(T) DOVEL_RECORD_CODER_ENTRY_POINTS(extern, T)
#define DOVEL_RECORD_CODER_INSTANCE(T) DOVEL_RECORD_CODER_ENTRY_POINTS(, T)

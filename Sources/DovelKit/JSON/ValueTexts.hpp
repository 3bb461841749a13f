#pragma once

// Gives the free JSON values of a decoded record the text they were written
// as. A decoded tree holds numbers as doubles and members as a map; a body
// that the system keeps or passes on must keep each number's text and the
// order of its members. The decode from text (decodeJSON) does this for
// every record; a caller that decoded from a parsed tree of known text
// calls keepValueTexts itself.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "DovelKit/JSON/JSONTexts.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// Whether a `T` holds a JSONValue anywhere: in a record's fields, or in an
// optional, array or map of them. Tagged enumerations hold none (checked
// below), since keepValueTexts does not look into them.
template <class T>
struct HoldsJSONValue : std::false_type {};

template <>
struct HoldsJSONValue<JSONValue> : std::true_type {};

template <class T>
struct HoldsJSONValue<std::optional<T>> : HoldsJSONValue<T> {};

template <class T>
struct HoldsJSONValue<std::vector<T>> : HoldsJSONValue<T> {};

template <class T, class Compare>
struct HoldsJSONValue<std::map<std::string, T, Compare>> : HoldsJSONValue<T> {};

template <class F>
struct FieldMember;

template <class Owner, class Member>
struct FieldMember<Field<Owner, Member>> {
  using type = Member;
};

template <class Fields>
struct AnyFieldHoldsJSONValue;

template <class... Fields>
struct AnyFieldHoldsJSONValue<std::tuple<Fields...>>
    : std::disjunction<HoldsJSONValue<typename FieldMember<Fields>::type>...> {};

template <Record T>
struct HoldsJSONValue<T> : AnyFieldHoldsJSONValue<std::remove_cvref_t<decltype(T::fields)>> {};

template <TaggedCase... Cases>
struct HoldsJSONValue<std::variant<Cases...>> : std::false_type {
  static_assert(!(HoldsJSONValue<Cases>::value || ...),
                "a case of a tagged enumeration holds a JSONValue, whose text keepValueTexts would not keep");
};

// Gives each JSONValue within `decoded` its text in `text`, the accepted
// JSON that `decoded` was decoded from. Members are found by name as the
// decoder finds them: escapes read, and of a name given twice the last.
// A value whose text names a member twice keeps none (JSONValue::keepText).
// One pass over the text for each level of the record's type.
template <class T>
void keepValueTexts(std::string_view text, T& decoded);

namespace valuetexts {

// Whether the member name written as `written` is `name`.
inline bool namedAs(std::string_view written, std::string_view name) {
  if (written.find('\\') == std::string_view::npos) return written == name;
  return memberName(written) == name;
}

inline void keepIn(std::string_view text, JSONValue& value) { value.keepText(text); }

template <class T>
void keepIn(std::string_view text, std::optional<T>& value) {
  if (value) keepValueTexts(text, *value);
}

template <class T>
void keepIn(std::string_view text, std::vector<T>& values) {
  const auto elements = elementTexts(text);
  if (elements.size() != values.size()) return;
  for (std::size_t i = 0; i < elements.size(); ++i) keepValueTexts(elements[i], values[i]);
}

template <class T, class Compare>
void keepIn(std::string_view text, std::map<std::string, T, Compare>& values) {
  const auto members = memberTexts(text);
  std::set<std::string, std::less<>> seen;
  // From the last: of a name given twice, the last was decoded.
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    auto name = memberName(member->name);
    auto found = values.find(name);
    if (!seen.insert(std::move(name)).second || found == values.end()) continue;
    keepValueTexts(member->value, found->second);
  }
}

template <Record T>
void keepIn(std::string_view text, T& record) {
  constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(T::fields)>>;
  std::array<bool, fieldCount> done{};
  const auto members = memberTexts(text);
  for (auto member = members.rbegin(); member != members.rend(); ++member) {
    std::size_t index = 0;
    auto keepField = [&](const auto& field) {
      const std::size_t at = index++;
      using Member = std::remove_cvref_t<decltype(record.*(field.member))>;
      if constexpr (HoldsJSONValue<Member>::value) {
        if (done[at] || !namedAs(member->name, field.name)) return;
        done[at] = true;
        keepValueTexts(member->value, record.*(field.member));
      }
    };
    std::apply([&](const auto&... fields) { (keepField(fields), ...); }, T::fields);
  }
}

}  // namespace valuetexts

template <class T>
void keepValueTexts(std::string_view text, T& decoded) {
  if constexpr (HoldsJSONValue<T>::value) valuetexts::keepIn(text, decoded);
}

}  // namespace dovel

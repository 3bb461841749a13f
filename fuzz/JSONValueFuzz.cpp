// JSONValue::fromData on any bytes; what it reads writes back to the same
// value. The same bytes as one text always write a document that reads back.
// The shared UTF-8 check agrees with utf8proc, and a repaired text passes it.

#include <boost/json/parse.hpp>

#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using fuzz::check;

namespace {

void checkText(std::string_view text) {
  auto encoded = JSONValue(text).encoded();
  check(bool(encoded), "a text encodes");
  auto read = JSONValue::fromData(*encoded);
  check(read && read->ifString(), "an encoded text reads back");
  if (fuzz::isUTF8(text)) check(*read->ifString() == text, "a UTF-8 text reads back unchanged");
  check(isValidUTF8(text) == fuzz::isUTF8(text), "the UTF-8 check agrees with utf8proc");
  auto repaired = repairedUTF8(text);
  check(fuzz::isUTF8(repaired), "a repaired text is UTF-8");
  if (fuzz::isUTF8(text)) check(repaired == text, "repair leaves UTF-8 unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkText(fuzz::text(data, size));
  auto value = JSONValue::fromData(fuzz::text(data, size));
  if (!value) {
    (void)value.error().message();
    return 0;
  }
  check(*value == *value, "a value equals itself");

  // The reader refuses non-finite numbers, so everything it reads has a text.
  auto encoded = value->encoded();
  check(bool(encoded), "a read value encodes");
  auto again = JSONValue::fromData(*encoded);
  check(bool(again), "the encoded text reads back");
  check(*again == *value, "decode, encode, decode gives an equal value");
  auto encodedAgain = again->encoded();
  check(encodedAgain && *encodedAgain == *encoded, "encoding is stable");

  check(JSONValue::fromDOM(value->foundationObject()) == *value, "the Boost.JSON tree converts back");
  return 0;
}

#include "DovelKit/JSON/ValueTexts.hpp"

#include <gtest/gtest.h>

#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/StoreRecord.hpp"

namespace dovel {
namespace {

// Numbers a double would change, and members out of alphabetical order.
const std::string kWritten = R"({"z":1234567890123456789,"ok":9007199254740993,"a":[1.10,1e-7,-0,1E+2]})";

// The member the decoder reads is the one whose text is kept: the last of a
// name given twice, however it is spelt.
TEST(ValueTexts, ADecodedRecordsValueKeepsTheTextItWasWrittenAs) {
  const struct {
    std::string json;
    std::string text;  // of "data"; empty when it keeps none
  } cases[] = {
      {R"({"widgetId":"w","data":)" + kWritten + R"(,"ts":1})", kWritten},
      {R"( { "widgetId" : "w" , "data" : { "z" : 1.10 , "a" : [ -0 , "x y" ] } , "ts" : 1 } )",
       R"({"z":1.10,"a":[-0,"x y"]})"},
      {R"({"widgetId":"w","data":1.10,"ts":1,"data":2.50})", "2.50"},
      {R"({"widgetId":"w","data":1.10,"d\u0061ta":2.50,"ts":1})", "2.50"},
      {R"({"widgetId":"w","d\u0061ta":1E+2,"ts":1})", "1E+2"},
      {R"({"widgetId":"data","data":-0,"ts":1})", "-0"},
      // Its own member named twice: the value holds one of them only.
      {R"({"widgetId":"w","data":{"a":1.10,"a":2},"ts":1})", ""},
  };
  for (const auto& c : cases) {
    auto envelope = decodeJSON<DataEnvelope>(c.json);
    ASSERT_TRUE(envelope) << c.json;
    EXPECT_EQ(envelope->data.text(), c.text) << c.json;
  }
  EXPECT_EQ(*decodeJSON<DataEnvelope>(R"({"widgetId":"w","data":{"a":1.10,"a":2},"ts":1})")->data.encoded(),
            R"({"a":2})");
}

TEST(ValueTexts, ValuesInArraysAndMapsOfRecordsKeepTheirTexts) {
  auto records = decodeWrappedJSON<StoreRecordsResult>(R"({"records":[{"id":1,"body":1.10,"ts":1},{"ts":2,"body":)" +
                                                       kWritten + R"(,"id":2},{"id":3,"body":null,"ts":3}]})");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->records.size(), 3u);
  EXPECT_EQ(records->records[0].body.text(), "1.10");
  EXPECT_EQ(records->records[1].body.text(), kWritten);
  EXPECT_EQ(records->records[2].body.text(), "null");

  auto entries = decodeJSON<std::map<std::string, DataEnvelope>>(
      R"({"a":{"widgetId":"a","data":1.10,"ts":1},"b":{"widgetId":"b","data":1e-7,"ts":1},)"
      R"("\u0061":{"widgetId":"a","data":2.50,"ts":2}})");
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->at("a").data.text(), "2.50");
  EXPECT_EQ(entries->at("b").data.text(), "1e-7");
}

}  // namespace
}  // namespace dovel

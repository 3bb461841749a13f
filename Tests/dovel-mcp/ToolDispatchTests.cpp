#include "dovel-mcp/ToolDispatch.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "support/TinyHttpServer.hpp"

namespace dovel {
namespace {

// The hub's answer times are seconds since 1970: whole ones must still
// read as plain decimals, never in exponent form.
TEST(ToolDispatch, StorePutTellsTheTimeAsAPlainDecimal) {
  for (auto [ts, shown] : {std::pair{"1700000000", "1700000000.0"}, std::pair{"1700000000.25", "1700000000.25"}}) {
    test::TinyHttpServer hub([ts](const test::TinyRequest&) {
      return test::TinyResponse{200, std::string(R"({"id":7,"ts":)") + ts + "}"};
    });
    DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
    ToolDispatch dispatch(client);
    auto text =
        dispatch.handle("store_put", boost::json::parse(R"({"id":"w","collection":"log","body":{}})").as_object());
    ASSERT_TRUE(text) << text.error().description;
    EXPECT_EQ(*text, std::string("Stored record 7 in w/log (ts ") + shown + ").");
  }
}

}  // namespace
}  // namespace dovel

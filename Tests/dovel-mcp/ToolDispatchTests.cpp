#include "dovel-mcp/ToolDispatch.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "dovel-mcp/ToolTable.hpp"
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

// Every tool refuses a member its schema does not offer, by name, before
// it sends anything: a misspelt record id must not delete the collection.
TEST(ToolDispatch, EveryToolRefusesAMemberItDoesNotKnowBeforeAnyRequest) {
  test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, "{}"}; });
  DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
  ToolDispatch dispatch(client);
  for (const auto& tool : tools()) {
    auto text = dispatch.handle(std::string(tool.name), boost::json::parse(R"({"bogus":1})").as_object());
    ASSERT_FALSE(text) << tool.name;
    EXPECT_NE(text.error().description.find("unknown argument \"bogus\""), std::string::npos)
        << text.error().description;
  }
  // Nested members too: a misspelt confirmation flag must not let an action run unconfirmed.
  struct Case {
    std::string tool;
    std::string arguments;
    std::string named;
  };
  for (const auto& [tool, arguments, named] : std::vector<Case>{
           {"store_delete", R"({"id":"w","collection":"c","record_id":2})", R"("record_id")"},
           {"publish_widget", R"({"name":"n","html":"<p>","source":"cli"})", R"("source")"},
           {"publish_widget",
            R"({"name":"n","html":"<p>","actions":[{"actionId":"a","capability":{"type":"launch-app","app":"x"}},)"
            R"({"actionId":"b","capability":{"type":"raw-command","command":"x"},"requireConfirmation":true}]})",
            R"("requireConfirmation" in actions[1])"},
           {"register_action", R"({"widgetId":"w","actionId":"a","capability":{"type":"http-request","uri":"x"}})",
            R"("uri" in capability)"},
           {"set_widget_icon", R"({"id":"w","icon":{"kind":"emoji","value":"x","colour":1}})", R"("colour" in icon)"},
       }) {
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    ASSERT_FALSE(text) << arguments;
    EXPECT_NE(text.error().description.find(named), std::string::npos) << text.error().description;
  }
  EXPECT_TRUE(hub.requests().empty());
}

// What the hub would refuse as too large is refused before it is sent, as
// the command line does; what is just within the limits is sent.
TEST(ToolDispatch, RefusesWhatTheHubWouldFindTooLargeBeforeSending) {
  auto quoted = [](std::string text) { return "\"" + text + "\""; };
  auto png = [&](std::size_t bytes) {
    return R"({"kind":"png","value":")" + base64EncodedString(Bytes(bytes, std::uint8_t{1})) + "\"}";
  };
  const auto html = HubLimits::maxHTMLBytes;
  const auto body = HubLimits::maxBodyBytes;
  struct Case {
    std::string tool;
    std::string arguments;
    bool sent;
  };
  for (const auto& [tool, arguments, sent] : std::vector<Case>{
           {"publish_widget", R"({"name":"n","html":)" + quoted(std::string(html + 1, 'x')) + "}", false},
           {"publish_widget", R"({"name":"n","html":)" + quoted(std::string(html, 'x')) + "}", true},
           {"update_widget", R"({"id":"w","html":)" + quoted(std::string(html + 1, 'x')) + "}", false},
           {"update_widget", R"({"id":"w","html":"<p>","icon":)" + png(HubLimits::maxIconPNGBytes + 1) + "}", false},
           {"set_widget_icon", R"({"id":"w","icon":)" + png(HubLimits::maxIconPNGBytes + 1) + "}", false},
           {"set_widget_icon", R"({"id":"w","icon":)" + png(HubLimits::maxIconPNGBytes) + "}", true},
           {"push_data", R"({"id":"w","data":)" + quoted(std::string(body - 1, 'x')) + "}", false},
           {"push_data", R"({"id":"w","data":)" + quoted(std::string(body - 2, 'x')) + "}", true},
           {"store_put", R"({"id":"w","collection":"c","body":{"t":)" + quoted(std::string(body, 'x')) + "}}", false},
       }) {
    test::TinyHttpServer hub([](const test::TinyRequest&) { return test::TinyResponse{200, R"({"id":"w"})"}; });
    DovelClient client(hub.baseURL(), std::nullopt, "token", nullptr);
    ToolDispatch dispatch(client);
    auto text = dispatch.handle(tool, boost::json::parse(arguments).as_object());
    EXPECT_EQ(hub.requests().size(), sent ? 1u : 0u) << tool;
    if (!sent) {
      ASSERT_FALSE(text) << tool;
      EXPECT_NE(text.error().description.find("too large"), std::string::npos) << text.error().description;
    }
  }
}

}  // namespace
}  // namespace dovel

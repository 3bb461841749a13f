/*
 * Checks the DovelProtocol path builders, the percent-encoding of identifiers, the store query
 * string and the fixed header, service and bridge names by comparing each built value with its
 * exact expected text. The tables pair one builder call with the string it must produce, so a
 * changed route shows up as a single failed case. Identifier encoding and decoding are tested as a
 * round trip, and malformed escapes must decode to an empty optional.
 */
#include "DovelKit/Protocol/DovelProtocol.hpp"

#include <gtest/gtest.h>

namespace dovel {
namespace {

namespace P = DovelProtocol::Path;

// Each Admin builder can be called with an id and also converts to its bare prefix. Its
// routeTemplate() puts ":id" where the id goes, so the path a client builds and the route the
// server matches share one prefix.
TEST(DovelProtocol, PathBuilders) {
  // built owns its string, so each builder's result lives as long as the table the loop walks.
  struct Case {
    std::string built;
    std::string_view expected;
  } cases[] = {
      {P::widget("w1"), "/widget/w1"},
      {P::widgetIcon("w1"), "/widget/w1/icon"},
      {P::data("w1"), "/api/data/w1"},
      {P::dataStream("w1"), "/api/data/w1/stream"},
      {P::action("w1", "open"), "/api/action/w1/open"},
      {P::deleteWidget("w1"), "/api/widget/w1/delete"},
      {P::widgetVersions("w1"), "/api/widget/w1/versions"},
      {P::revertWidget("w1", 3), "/api/widget/w1/revert/3"},
      {P::storeCollection("w1", "notes"), "/api/store/w1/notes"},
      {P::storeRecord("w1", "notes", 42), "/api/store/w1/notes/42"},
      {P::storeRecord("w1", "notes", -7), "/api/store/w1/notes/-7"},
      {P::setActive("w1"), "/api/active/w1"},
      {P::Admin::versions("w1"), "/admin/versions/w1"},
      {P::Admin::pushData("w1"), "/admin/data/w1"},
      {P::Admin::dataEndpoint("w1"), "/admin/data-endpoint/w1"},
      {P::Admin::storeCollection("w1", "notes"), "/admin/store/w1/notes"},
      {P::Admin::storeRecord("w1", "notes", 0), "/admin/store/w1/notes/0"},
      {P::Admin::versions.routeTemplate(), "/admin/versions/:id"},
      {P::Admin::pushData.routeTemplate(), "/admin/data/:id"},
      {P::Admin::dataEndpoint.routeTemplate(), "/admin/data-endpoint/:id"},
  };
  // Record ids are written as signed decimals: -7 keeps its minus sign and 0 is written out, not
  // dropped.
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
  // The bare prefix has no trailing slash; the id builders append "/" and the encoded id, giving
  // "/admin/versions/w1" for "w1".
  EXPECT_EQ(std::string_view(P::Admin::versions), "/admin/versions");
}

// Reserved characters in an id are percent-encoded with uppercase hex, so an id cannot add a path
// segment, query or fragment: "/" becomes %2F, "?" %3F and "#" %23. ".." is left as it is because
// dots are unreserved, while "%" itself becomes %25 so that decoding recovers it. UTF-8 is encoded
// byte by byte, so the two bytes of é become %C3%A9.
TEST(DovelProtocol, IdentifiersStayInTheirSegment) {
  struct Case {
    std::string built;
    std::string_view expected;
  } cases[] = {
      {P::widget("a/b?c#d"), "/widget/a%2Fb%3Fc%23d"},
      {P::storeCollection("w 1", "x&y=z"), "/api/store/w%201/x%26y%3Dz"},
      {P::storeRecord("..", "%", 1), "/api/store/../%25/1"},
      {P::action("w", "caf\xc3\xa9"), "/api/action/w/caf%C3%A9"},
      {P::Admin::pushData("A-z_0.9~"), "/admin/data/A-z_0.9~"},  // unreserved stay
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

// A round trip through percentEncoded gives back each id, the empty one included, and lowercase
// hex digits are accepted when decoding.
TEST(DovelProtocol, PercentDecodingUndoesEncoding) {
  for (std::string_view id : {"a/b?c#d", "w 1", "%", "caf\xc3\xa9", "plain", "", "a+b"}) {
    EXPECT_EQ(percentDecoded(percentEncoded(id)), std::string(id));
  }
  EXPECT_EQ(percentDecoded("a+b%2b"), "a+b+");  // "+" is no blank in a path
  EXPECT_EQ(percentDecoded("%7e"), "~");
  // A "%" followed by fewer than two characters, or by a non-hex digit, makes the whole decode
  // fail rather than pass the text through.
  for (std::string_view bad : {"%", "%2", "%zz", "a%g0"}) EXPECT_FALSE(percentDecoded(bad)) << bad;
}

// The StoreQuery fields are limit, since and order. Each present field is added as key=value in
// that fixed order, joined with "&" and led by "?"; with no field set the result is the empty
// string.
TEST(DovelProtocol, StoreQueryString) {
  struct Case {
    StoreQuery query;
    std::string_view expected;
  } cases[] = {
      {{}, ""},
      {{std::nullopt, std::nullopt, "asc"}, "?order=asc"},
      {{10, std::nullopt, "desc"}, "?limit=10&order=desc"},
      {{std::nullopt, 12.0, std::nullopt}, "?since=12.0"},
      {{5, 12.5, std::nullopt}, "?limit=5&since=12.5"},
      {{std::nullopt, std::nullopt, ""}, "?order="},
      {{-1, -3.0, "new&limit=1"}, "?limit=-1&since=-3.0&order=new%26limit%3D1"},
      {{0, 1700000000.125, "asc"}, "?limit=0&since=1700000000.125&order=asc"},
      {{std::nullopt, 1700000000.0, std::nullopt}, "?since=1700000000.0"},
      {{std::nullopt, 100000.0, std::nullopt}, "?since=100000.0"},
      {{std::nullopt, 1e300, std::nullopt}, "?since=1e%2B300"},  // "+" must not turn into a blank
  };
  // since is always written with at least one fractional digit (12.0, not 12) and without an
  // exponent for 1700000000.125 or 100000.0. For 1e300 the exponent is kept and its "+" is encoded
  // as %2B. An empty order still gives "order=", and order's value is encoded, so "&" and "="
  // cannot add parameters.
  for (const auto& c : cases) EXPECT_EQ(DovelProtocol::storeQueryString(c.query), c.expected);
}

// Fixed values other programs rely on: the bearer prefix ends in one space so a token is appended
// directly, along with the mDNS type and domain, the default refresh in milliseconds and the
// pairing token lifetime in seconds.
TEST(DovelProtocol, Constants) {
  EXPECT_EQ(DovelProtocol::Header::bearerPrefix, "Bearer ");
  EXPECT_EQ(std::string(DovelProtocol::Header::bearerPrefix) + "tok", "Bearer tok");
  EXPECT_EQ(DovelProtocol::Header::schemaVersion, "X-Dovel-Schema");
  EXPECT_EQ(DovelProtocol::mdnsServiceType, "_dovel._tcp");
  EXPECT_EQ(DovelProtocol::mdnsServiceDomain, "local.");
  EXPECT_EQ(DovelProtocol::defaultRefreshMs, 1500);
  EXPECT_EQ(DovelProtocol::pairingTokenTTLSeconds, 120.0);
  EXPECT_EQ(P::revertWidgetTemplate, "/api/widget/:id/revert/:version");
  EXPECT_EQ(P::Admin::storeRecordTemplate, "/admin/store/:id/:collection/:recordId");
  // The member is called delete_ because delete is a C++ keyword.
  EXPECT_EQ(P::Admin::delete_, "/admin/delete");
}

// Web bridge names: keys for the bridge's own use start with "__", while the keys meant for public
// use start with no underscore at all.
TEST(DovelProtocol, WebBridgeNames) {
  namespace W = DovelProtocol::WebBridge;
  EXPECT_EQ(W::globalName, "DOVEL");
  EXPECT_EQ(W::messageHandlerName, "dovel");
  EXPECT_EQ(W::storeMessageHandlerName, "dovelStore");
  for (auto own : {W::deliverKey, W::callbackKey, W::storeResolveKey}) EXPECT_TRUE(own.starts_with("__"));
  for (auto public_ : {W::onDataKey, W::triggerKey, W::storeKey}) EXPECT_FALSE(public_.starts_with("_"));
}

}  // namespace
}  // namespace dovel

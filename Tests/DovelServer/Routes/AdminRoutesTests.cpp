/*
 * Drives the hub's admin HTTP routes end to end through a RunningHub and checks both the answer
 * and what the hub's store holds afterwards. Each test sends requests with the hub's `admin`
 * helper, or with a raw `fetch` to the admin port, then checks the status, reason phrase, body and
 * headers. The fixture's `publish` builds its JSON with `publishBody` and returns the new widget's
 * id. `expectEmpty` checks answers that carry no body, and `expectRefusal` checks refusals that
 * carry a text. The tests cover the write-token gate, size limits, name and id rules, NUL checks,
 * versions, icons, actions, data pushes and changes that cannot be saved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/Protocol/DovelProtocol.hpp"
#include "DovelServer/Routes/AdminRoutes.hpp"
#include "support/Eventually.hpp"
#include "support/HubRefusal.hpp"
#include "support/RunningHub.hpp"
#include "support/UnwritableFolder.hpp"

namespace dovel::test {
namespace {

std::string publishBody(const std::string& name, const std::string& html, const std::string& extra = "") {
  return R"({"name":")" + name + R"(","html":")" + html + "\"" + extra + "}";
}

// Makes a `,"icon":{...}` member whose decoded value is exactly `bytes` bytes, each 7, so tests
// can sit on either side of maxIconPNGBytes. The exact-size case is expected to publish with 200.
std::string pngIcon(std::size_t bytes) {
  return R"(,"icon":{"kind":"png","value":")" + base64EncodedString(Bytes(bytes, 7)) + "\"}";
}

class AdminRoutesTest : public ::testing::Test {
 protected:
  // Returns "" when the answer does not decode as a PublishWidgetResult. The EXPECT on the status
  // records a failure but does not stop the test, so callers that need success check `.empty()`.
  std::string publish(const std::string& name = "Clock", const std::string& extra = "") {
    auto response = hub_.admin("POST", "/admin/publish", publishBody(name, "<p>hi</p>", extra));
    EXPECT_EQ(response->status, 200);
    auto id = decodeJSON<PublishWidgetResult>(response->body);
    return id ? id->id : "";
  }

  // Each test gets a fresh hub, so store counts start at zero and the first publication becomes
  // the active widget.
  RunningHub hub_;
};

// ASSERT_TRUE in a void helper returns only from this helper, so the calling test goes on after a
// missing answer. An empty answer must say Content-Length 0 and carry no Content-Type.
void expectEmpty(const std::optional<TestResponse>& response, int status, const std::string& reason) {
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, status);
  EXPECT_EQ(response->reason, reason);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->header("Content-Length"), "0");
  EXPECT_FALSE(response->header("Content-Type"));
}

TEST_F(AdminRoutesTest, RefusesEveryCallerWithoutTheWriteToken) {
  // Five ways to miss the token: no header, no space after the scheme, two spaces, a wrong token,
  // and the right token under another scheme.
  const std::vector<std::optional<std::string>> headers = {
      std::nullopt, "Bearer" + kWriteToken, "Bearer  " + kWriteToken, "Bearer other", "Basic " + kWriteToken};
  // Seventeen routes, so 17 × 5 = 85 requests, and every one must come back 401 with an empty
  // body.
  const std::vector<std::pair<std::string, std::string>> routes = {{"POST", "/admin/publish"},
                                                                   {"POST", "/admin/update"},
                                                                   {"POST", "/admin/set-icon"},
                                                                   {"GET", "/admin/versions/x"},
                                                                   {"POST", "/admin/revert"},
                                                                   {"POST", "/admin/set-active"},
                                                                   {"GET", "/admin/list"},
                                                                   {"POST", "/admin/delete"},
                                                                   {"POST", "/admin/data/x"},
                                                                   {"GET", "/admin/data-endpoint/x"},
                                                                   {"POST", "/admin/register-action"},
                                                                   {"POST", "/admin/store/w/c"},
                                                                   {"GET", "/admin/store/w/c"},
                                                                   {"PUT", "/admin/store/w/c/1"},
                                                                   {"DELETE", "/admin/store/w/c/1"},
                                                                   {"DELETE", "/admin/store/w/c"},
                                                                   {"GET", "/admin/pair-status"}};
  for (const auto& header : headers) {
    for (const auto& [method, path] : routes) {
      std::vector<HttpHeader> sent;
      if (header) sent.push_back({"Authorization", *header});
      // Every request carries the body "{}", even GET and DELETE ones, so no route can refuse for
      // a missing body before the token is checked.
      auto response = fetch(*hub_.ports.adminPort, method, path, sent, std::string("{}"));
      SCOPED_TRACE(method + " " + path + " with " + header.value_or("no header"));
      expectEmpty(response, 401, "Unauthorized");
    }
  }
  // Not one of the 85 requests stored a widget, publish included.
  EXPECT_EQ(hub_.store->count(), 0u);
  // The scheme's name in any case.
  EXPECT_EQ(fetch(*hub_.ports.adminPort, "GET", "/admin/list", {{"Authorization", "bearer " + kWriteToken}})->status,
            200);
}

TEST_F(AdminRoutesTest, ChecksTheTokenBeforeTheBodyLimit) {
  // One byte over the limit.
  const std::string large(kRequestBodyLimit + 1, ' ');
  // A wrong token with an oversized body is 401, not 413, so the token is judged before the body's
  // size.
  expectEmpty(hub_.admin("POST", "/admin/publish", large, "wrong"), 401, "Unauthorized");
  expectEmpty(hub_.admin("POST", "/admin/publish", large), 413, "Content Too Large");
  // Exactly the limit is read and then judged as JSON.
  std::string padded = publishBody("Pad", "x");
  // Fills the short JSON with trailing spaces up to exactly kRequestBodyLimit bytes. Whitespace
  // after the closing brace is still valid JSON, so this body must publish.
  padded.append(kRequestBodyLimit - padded.size(), ' ');
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", padded)->status, 200);
}

TEST_F(AdminRoutesTest, PublishesAndLists) {
  auto empty = hub_.admin("GET", "/admin/list");
  // With no widgets, the listing holds an empty array and no activeWidgetId member at all.
  EXPECT_EQ(empty->body, R"({"widgets":[]})");

  // `extra` carries the optional members, which must come back in the listing.
  auto id = publish("Clock", R"(,"refreshMs":250,"source":"cli")");
  auto list = decodeJSON<ListWidgetsResult>(hub_.admin("GET", "/admin/list")->body);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->widgets.size(), 1u);
  EXPECT_EQ(list->widgets[0].id, id);
  EXPECT_EQ(list->widgets[0].refreshMs, 250);
  EXPECT_EQ(list->widgets[0].source, WidgetSource::cli);
  // The first publication becomes the active widget without a set-active call.
  EXPECT_EQ(list->activeWidgetId, id);
  EXPECT_EQ(id, hub_.store->list().widgets.at(0).id);
}

TEST_F(AdminRoutesTest, RefusesMalformedPublications) {
  // The second of each pair is the text the refusal is expected to carry, as `expectRefusal`
  // checks it; the ones with "(at …)" name the member at fault.
  const std::pair<std::string, std::string> cases[] = {
      {"", "The body is empty"},
      {"not json", "not valid JSON"},
      {R"({"name":"x"})", "no value for required member \"html\""},
      {R"({"name":1,"html":""})", "(at name)"},
      {publishBody("x", "y", R"(,"source":"other")"), "\"other\" names no known case (at source)"},
      {publishBody("x", "y", R"(,"icon":{"kind":"gif","value":""})"), "(at icon.kind)"},
  };
  for (const auto& [body, why] : cases) {
    SCOPED_TRACE(body);
    expectRefusal(hub_.admin("POST", "/admin/publish", body), 400, why);
  }
  // No malformed body left anything stored.
  EXPECT_EQ(hub_.store->count(), 0u);
}

TEST_F(AdminRoutesTest, NeverStoresBuiltInAsThePublisher) {
  // A publisher may not claim "builtin": it is stored as no source at all, while "mcp" is kept and
  // an omitted source stays empty.
  auto builtIn = publish("A", R"(,"source":"builtin")");
  auto mcp = publish("B", R"(,"source":"mcp")");
  auto none = publish("C", R"(,"actions":[])");
  auto widgets = hub_.store->list().widgets;
  EXPECT_EQ(widgets.at(0).source, std::nullopt);
  EXPECT_EQ(widgets.at(1).source, WidgetSource::mcp);
  EXPECT_EQ(widgets.at(2).source, std::nullopt);
  // An empty actions array registers nothing.
  EXPECT_TRUE(hub_.store->declaredActions(none).empty());
}

// Actions declared in the publish body are registered with the widget in the same call.
TEST_F(AdminRoutesTest, RegistersDeclaredActionsWithThePublication) {
  auto id = publish(
      "A",
      R"(,"actions":[{"actionId":"go","capability":{"type":"launch-app","app":"x"},"requiresConfirmation":false}])");
  auto actions = hub_.store->declaredActions(id);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions.at(0).actionId, "go");
}

TEST_F(AdminRoutesTest, LimitsDocumentAndIconSizes) {
  // Exactly maxHTMLBytes is accepted; one byte more is 413 with an empty body.
  const std::string exact(maxHTMLBytes, 'h');
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Exact", exact))->status, 200);
  expectEmpty(hub_.admin("POST", "/admin/publish", publishBody("Over", exact + "h")), 413, "Content Too Large");
  std::string threeByte;
  // The limit counts UTF-8 bytes, not characters: 200,000 three-byte characters are 600,000 bytes,
  // and the test expects them refused.
  for (int i = 0; i < 200'000; ++i) threeByte += "\u20ac";  // 600,000 bytes in UTF-8
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Euro", threeByte))->status, 413);

  // The icon limit works the same way on the decoded size: exactly maxIconPNGBytes is taken, one
  // byte more is 413.
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Icon", "x", pngIcon(maxIconPNGBytes)))->status, 200);
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Icon", "x", pngIcon(maxIconPNGBytes + 1)))->status, 413);
  // Only "Exact" and the first "Icon" got through.
  EXPECT_EQ(hub_.store->count(), 2u);
}

// A png icon that is not base64 would be kept as no icon, and one whose
// value reads as empty would show nothing: each is refused rather than
// answered as set, and nothing changes.
TEST_F(AdminRoutesTest, RefusesAnIconItCannotKeep) {
  // The icon every refused change below must leave in place.
  auto id = publish("Clock", R"(,"icon":{"kind":"emoji","value":"⏰"})");
  for (std::string bad :
       {R"({"kind":"png","value":"not base64 !!!"})", R"({"kind":"png","value":""})", R"({"kind":"emoji","value":" "})",
        R"({"kind":"emoji","value":"\u200b"})", R"({"kind":"sfSymbol","value":"\u3000"})",
        R"({"kind":"emoji","value":"\u2028"})", R"({"kind":"emoji","value":"\ufff9\ud80d\udc30"})"}) {
    SCOPED_TRACE(bad);
    // A png whose value is not empty gets "not base64". Every other case, including a png with an
    // empty value (its text holds ""), gets "shows nothing".
    const auto why = bad.find("png") != std::string::npos && bad.find("\"\"") == std::string::npos
                         ? "icon.value is not base64"
                         : "icon.value shows nothing";
    // Each bad icon is tried on all three routes that take one: publish, update and set-icon.
    expectRefusal(hub_.admin("POST", "/admin/publish", publishBody("Bad", "x", R"(,"icon":)" + bad)), 400, why);
    expectRefusal(hub_.admin("POST", "/admin/update", R"({"id":")" + id + R"(","html":"v2","icon":)" + bad + "}"), 400,
                  why);
    expectRefusal(hub_.admin("POST", "/admin/set-icon", R"({"id":")" + id + R"(","icon":)" + bad + "}"), 400, why);
  }
  // None of the 21 refused requests changed anything: still one widget, with its first document
  // and emoji.
  EXPECT_EQ(hub_.store->count(), 1u);
  EXPECT_EQ(hub_.store->html(id), "<p>hi</p>");
  EXPECT_EQ(hub_.store->list().widgets.at(0).icon->value, "⏰");
  // A styled emoji shows.
  EXPECT_FALSE(publish("Heart", R"(,"icon":{"kind":"emoji","value":"\u2764\ufe0f"})").empty());
}

// A name that reads as empty would stand as a blank in every list, whoever
// publishes it; a name of joined emoji shows.
TEST_F(AdminRoutesTest, RefusesANameThatShowsNothing) {
  // Characters that show nothing, alone or in pairs. The mcp source shows that the rule holds for
  // that publisher too, not only for the default.
  for (std::string name : {"", " ", "\u3000", "\u00a0", "\u2800", "\u3164", "\u200b", "\u200d\ufe0f", "\u2028",
                           "\u2029", "\ufff9", "\U00013430"}) {
    SCOPED_TRACE(name);
    expectRefusal(hub_.admin("POST", "/admin/publish", publishBody(name, "x", R"(,"source":"mcp")")), 400,
                  "name shows nothing");
  }
  // All twelve were refused before storing.
  EXPECT_EQ(hub_.store->count(), 0u);
  // A family emoji built from joiners shows, so the name is taken.
  EXPECT_FALSE(publish("\U0001f468\u200d\U0001f469\u200d\U0001f467").empty());
}

// Every publisher goes through the hub's rule: a name that reads as one
// already held is refused with the widget that holds it, whatever its case,
// Unicode form, or characters that show nothing there (a joiner that joins
// nothing, a style selector) and trailing ones; names loaded from the
// files are never compared.
TEST_F(AdminRoutesTest, RefusesANameThatReadsAsOneAlreadyHeld) {
  // Two holders, so each refusal can be checked against the right id.
  auto notes = publish("notes1");
  auto cafe = publish("Caf\u00e9");
  for (std::string name : {"NOTES1", "notes1 ", " Notes1", "no\u200btes1", "ｎｏｔｅｓ１", "Cafe\u0301", "CAF\u00c9",
                           "caf\u00e9\\t", "notes1\u200c", "no\u200dtes1", "notes1\ufe0f", "notes1\u2029"}) {
    SCOPED_TRACE(name);
    auto response = hub_.admin("POST", "/admin/publish", publishBody(name, "x"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 409);
    auto taken = decodeJSON<NameTakenAnswer>(response->body);
    ASSERT_TRUE(taken) << response->body;
    // Names that start with C or c read as Café. All the others, the full-width one included, read
    // as notes1.
    EXPECT_EQ(taken->takenById, name.starts_with("C") || name.starts_with("c") ? cafe : notes);
  }
  // No variant was stored.
  EXPECT_EQ(hub_.store->count(), 2u);
  // An inner space, another digit or a dropped accent makes a different name, so the count goes
  // from 2 to 5.
  for (std::string name : {"notes2", "notes 1", "Cafe"}) EXPECT_FALSE(publish(name).empty()) << name;
  EXPECT_EQ(hub_.store->count(), 5u);

  // One family joined into a glyph is not its members side by side.
  auto family = publish("\U0001f468\u200d\U0001f469\u200d\U0001f467");
  // The family name is free, since the earlier family widget was in another test's hub.
  EXPECT_FALSE(family.empty());
  // The same three emoji without joiners make another name.
  EXPECT_FALSE(publish("\U0001f468\U0001f469\U0001f467").empty());
  // The joined family plus one trailing character that shows nothing reads as the one already
  // held.
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("\U0001f468\u200d\U0001f469\u200d\U0001f467\u200b", "x"))
                ->status,
            409);

  // Past thirty marks on one letter, their order by kind is still one name.
  std::string acutes;
  // Thirty combining acute marks. The other mark is placed before them in one name and after them
  // in the other.
  for (int i = 0; i < 30; ++i) acutes += "\u0301";
  auto twin = publish("a\u0316" + acutes + " twin");
  // Putting marks in order must not stop after some count: the two orders read as one name, so 409
  // names `twin`.
  auto second = hub_.admin("POST", "/admin/publish", publishBody("a" + acutes + "\u0316 twin", "x"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 409);
  auto taken = decodeJSON<NameTakenAnswer>(second->body);
  ASSERT_TRUE(taken) << second->body;
  EXPECT_EQ(taken->takenById, twin);
}

// Marks are put in order before the case fold, which makes a letter of the
// subscript iota: typed before the accent or after it, it is one name;
// without it, another.
TEST_F(AdminRoutesTest, RefusesAGreekNameWithItsMarksInAnotherOrder) {
  // A precomposed Greek letter whose marks include the subscript iota.
  auto greek = publish("\u1f84");
  // The same marks in another order, and a capital form, both fold to the held name.
  for (std::string name : {"\u03b1\u0313\u0345\u0301", "\u1f8c"}) {
    auto response = hub_.admin("POST", "/admin/publish", publishBody(name, "x"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 409) << name;
    auto holder = decodeJSON<NameTakenAnswer>(response->body);
    ASSERT_TRUE(holder) << response->body;
    EXPECT_EQ(holder->takenById, greek);
  }
  // Without the iota it is another letter, so the name is free.
  EXPECT_FALSE(publish("\u1f04").empty());
}

// A name pasted from a listing must reach only its own widget, so no name
// may read as a widget's id: the id of one held, or any other in any case,
// width or dash, or with what shows nothing around it. Names that merely
// hold such digits are taken.
TEST_F(AdminRoutesTest, RefusesANameThatReadsAsAWidgetsId) {
  // Ids have the 8-4-4-4-12 hex shape, so these variants are built from a real one.
  const auto weather = publish("Weather");
  std::string upper = weather;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string enDashed;
  // Swaps each ASCII hyphen for an en dash, leaving the hex digits as they are.
  for (char c : weather) enDashed += c == '-' ? std::string("\u2013") : std::string(1, c);
  // Six names: the held id, its upper case, the id padded with a space and a zero-width character,
  // the en-dashed id, an id no widget holds, and that id in full-width characters.
  for (const std::string& name :
       {weather, upper, " " + weather + "\u200b", enDashed, std::string("0b7f3c1e-9a4d-4c2b-8e6f-1a2b3c4d5e6f"),
        std::string("０ｂ７ｆ３ｃ１ｅ－９ａ４ｄ－４ｃ２ｂ－８ｅ６ｆ－１ａ２ｂ３ｃ４ｄ５ｅ６ｆ")}) {
    SCOPED_TRACE(name);
    auto response = hub_.admin("POST", "/admin/publish", publishBody(name, "x"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    // The exact refusal text, with nothing stored.
    EXPECT_EQ(response->body,
              "name reads as a widget's id (8-4-4-4-12 hexadecimal digits): tools would take it for one — choose a "
              "name that is not an id.\n");
  }
  EXPECT_EQ(hub_.store->count(), 1u);
  // These only contain id-like digits: an id inside a longer name, 35 of its 36 characters, a
  // partial id, 32 digits without dashes, and a non-hex last character.
  for (const std::string& name :
       {"Weather " + weather, weather.substr(0, 35), std::string("Build 0b7f3c1e-9a4d"),
        std::string("0b7f3c1e9a4d4c2b8e6f1a2b3c4d5e6f"), std::string("0b7f3c1e-9a4d-4c2b-8e6f-1a2b3c4d5e6g")}) {
    EXPECT_FALSE(publish(name).empty()) << name;
  }
}

TEST_F(AdminRoutesTest, CapsTheCatalogueAtNineWidgets) {
  // Eight publications, then the ninth is still accepted.
  for (int i = 0; i < 8; ++i) publish("W" + std::to_string(i));
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Ninth", "x"))->status, 200);
  // The tenth is 409 with an empty body: nine is the cap.
  expectEmpty(hub_.admin("POST", "/admin/publish", publishBody("Tenth", "x")), 409, "Conflict");
  const std::string tooLong(maxHTMLBytes + 1, 'h');
  // An oversized tenth is 413, not 409, so size is checked before the cap.
  EXPECT_EQ(hub_.admin("POST", "/admin/publish", publishBody("Tenth", tooLong))->status, 413);
  EXPECT_EQ(hub_.store->count(), 9u);
}

TEST_F(AdminRoutesTest, UpdatesRevertsAndListsVersions) {
  auto id = publish();
  // An unknown id is 404 with an empty body.
  expectEmpty(hub_.admin("POST", "/admin/update", R"({"id":"nope","html":"x"})"), 404, "Not Found");
  // An oversized document for an unknown id is 413, so size is checked before the lookup.
  EXPECT_EQ(hub_.admin("POST", "/admin/update", R"({"id":"nope","html":")" + std::string(maxHTMLBytes + 1, 'h') + "\"}")
                ->status,
            413);
  // The answer names the version this update made, whatever others do meanwhile.
  auto updated = hub_.admin("POST", "/admin/update", R"({"id":")" + id + R"(","html":"v2","note":"second"})");
  EXPECT_EQ(updated->status, 200);
  // The answer names the version this update made: the first publication was version 1.
  EXPECT_EQ(updated->body, R"({"version":2})");
  EXPECT_EQ(hub_.store->html(id), "v2");

  auto versions = decodeJSON<ListVersionsResult>(hub_.admin("GET", "/admin/versions/" + id)->body);
  ASSERT_TRUE(versions);
  ASSERT_EQ(versions->versions.size(), 2u);
  // Versions are listed newest first.
  EXPECT_EQ(versions->versions[0].version, 2);
  expectEmpty(hub_.admin("GET", "/admin/versions/unknown"), 404, "Not Found");

  // Reverting to a version that does not exist is 404 and changes nothing.
  expectEmpty(hub_.admin("POST", "/admin/revert", R"({"id":")" + id + R"(","version":9})"), 404, "Not Found");
  // Reverting puts the old document live without making a new version.
  expectEmpty(hub_.admin("POST", "/admin/revert", R"({"id":")" + id + R"(","version":1})"), 200, "OK");
  EXPECT_EQ(hub_.store->html(id), "<p>hi</p>");
  // The listing tells the live version beside the newest while they differ.
  auto listed = decodeJSON<ListWidgetsResult>(hub_.admin("GET", "/admin/list")->body);
  ASSERT_TRUE(listed);
  // The newest stays 2 while version 1 is live, so the listing shows both.
  EXPECT_EQ(listed->widgets.at(0).version, 2);
  EXPECT_EQ(listed->widgets.at(0).liveVersion, 1);
  ASSERT_TRUE(hub_.admin("POST", "/admin/revert", R"({"id":")" + id + R"(","version":2})"));
  // Reverting to the newest clears liveVersion.
  EXPECT_FALSE(hub_.store->list().widgets.at(0).liveVersion);
  // A version given as a string is refused as malformed.
  EXPECT_EQ(hub_.admin("POST", "/admin/revert", R"({"id":")" + id + R"(","version":"1"})")->status, 400);
}

TEST_F(AdminRoutesTest, SetsIcons) {
  auto id = publish();
  expectEmpty(hub_.admin("POST", "/admin/set-icon", R"({"id":")" + id + R"(","icon":{"kind":"emoji","value":"x"}})"),
              200, "OK");
  EXPECT_EQ(hub_.store->list().widgets.at(0).icon->value, "x");
  EXPECT_EQ(hub_.admin("POST", "/admin/set-icon", R"({"id":"nope","icon":{"kind":"emoji","value":"x"}})")->status, 404);
  // A set-icon body without an icon is malformed.
  EXPECT_EQ(hub_.admin("POST", "/admin/set-icon", R"({"id":")" + id + "\"}")->status, 400);
  // The png size cap holds on set-icon as on publish.
  EXPECT_EQ(
      hub_.admin("POST", "/admin/set-icon", R"({"id":")" + id + "\"" + pngIcon(maxIconPNGBytes + 1) + "}")->status,
      413);
}

TEST_F(AdminRoutesTest, ChoosesTheActiveWidgetAndDeletes) {
  auto first = publish("A");
  auto second = publish("B");
  // An unknown id cannot be made active.
  expectEmpty(hub_.admin("POST", "/admin/set-active", R"({"id":"nope"})"), 404, "Not Found");
  expectEmpty(hub_.admin("POST", "/admin/set-active", R"({"id":")" + second + "\"}"), 200, "OK");
  EXPECT_EQ(hub_.store->list().activeWidgetId, second);

  // A name where the id belongs deletes nothing, and says so.
  expectEmpty(hub_.admin("POST", "/admin/delete", R"({"id":"A"})"), 404, "Not Found");
  // Deleting by name, as in the comment above, left both widgets.
  EXPECT_EQ(hub_.store->count(), 2u);
  expectEmpty(hub_.admin("POST", "/admin/delete", R"({"id":")" + first + "\"}"), 200, "OK");
  expectEmpty(hub_.admin("POST", "/admin/delete", R"({"id":")" + second + "\"}"), 200, "OK");
  // A delete body without an id is 400, not 404.
  EXPECT_EQ(hub_.admin("POST", "/admin/delete", "{}")->status, 400);
  // After both deletes the listing is empty again, without an activeWidgetId.
  EXPECT_EQ(hub_.admin("GET", "/admin/list")->body, R"({"widgets":[]})");
}

TEST_F(AdminRoutesTest, DeletingAWidgetRemovesItsRecordDatabase) {
  auto id = publish();
  // Writing a record through the store route creates the widget's database file.
  ASSERT_EQ(hub_.admin("POST", "/admin/store/" + id + "/notes", R"({"t":1})")->status, 200);
  const auto database = hub_.folder.path() / "WidgetData" / (id + ".sqlite");
  ASSERT_TRUE(std::filesystem::exists(database));
  hub_.admin("POST", "/admin/delete", R"({"id":")" + id + "\"}");
  // The file goes away after the answer, so the test polls for it instead of checking once.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(database); }));
}

TEST_F(AdminRoutesTest, PushedDataReachesStreamSubscribersThroughThePump) {
  ASSERT_TRUE(hub_.store->publishWithID("w1", "<p>w1</p>"));
  // Subscribes before pushing, so the pushed envelope cannot be missed.
  auto subscription = hub_.server.dataBroadcaster().register_("w1");
  expectEmpty(hub_.admin("POST", "/admin/data/w1", R"({"temp":21.5})"), 200, "OK");
  // Waits up to five seconds for the pump to deliver.
  auto message = subscription.envelopes->waitPop(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  const auto* envelope = &(*message)->value;
  EXPECT_EQ(envelope->widgetId, "w1");
  EXPECT_EQ(envelope->data, JSONValue(JSONValue::Object{{"temp", 21.5}}));
  // The push is also stored as the widget's latest data.
  EXPECT_EQ(hub_.store->data("w1")->data, envelope->data);

  // Any JSON value is data, a bare number included.
  EXPECT_EQ(hub_.admin("POST", "/admin/data/w1", "42")->status, 200);
  // Non-JSON and empty bodies are 422 and leave the stored 42 in place.
  expectRefusal(hub_.admin("POST", "/admin/data/w1", "hello"), 422, "not valid JSON");
  expectRefusal(hub_.admin("POST", "/admin/data/w1", ""), 422, "The body is empty");
  EXPECT_EQ(hub_.store->data("w1")->data, JSONValue(42));
  // Data for no widget is refused, and kept nowhere.
  expectEmpty(hub_.admin("POST", "/admin/data/nosuch", "42"), 404, "Not Found");
  // A refused push for an unknown widget stored nothing.
  EXPECT_FALSE(hub_.store->data("nosuch"));
}

TEST_F(AdminRoutesTest, HandsOutTheDeviceDataURL) {
  // An id holding a space shows how ids are encoded into the URL.
  ASSERT_TRUE(hub_.store->publishWithID("any id", "<p>x</p>"));
  expectEmpty(hub_.admin("GET", "/admin/data-endpoint/nosuch"), 404, "Not Found");
  // The id in the request path is percent-encoded too.
  auto response = hub_.admin("GET", "/admin/data-endpoint/any%20id");
  auto endpoint = decodeJSON<DataEndpoint>(response->body);
  ASSERT_TRUE(endpoint);
  // The id is percent-encoded, so the URL names the widget whatever its id holds.
  EXPECT_EQ(endpoint->url,
            "https://" + kPublicHost + ":" + std::to_string(hub_.ports.devicePort) + "/api/data/any%20id");
  // The URL is handed out with the write token, which is the token the device data route takes.
  EXPECT_EQ(endpoint->token, kWriteToken);
}

TEST_F(AdminRoutesTest, TheDeviceListenerTakesDataWithTheWriteTokenOnly) {
  auto session = hub_.pairDevice("dev-1", "iPad");
  // A paired device's session token does not open the data route.
  EXPECT_EQ(hub_.device("POST", "/api/data/w2", "[1]", session)->status, 401);
  // The write token works on the device port.
  expectEmpty(hub_.device("POST", "/api/data/w2", "[1]", kWriteToken), 200, "OK");
  EXPECT_EQ(hub_.store->data("w2")->data, JSONValue(JSONValue::Array{1}));
}

// An id that names no widget is 404 on every route that takes one, whatever
// its shape; a push for it is refused before its body is read.
TEST_F(AdminRoutesTest, AnIdThatNamesNoWidgetIs404OnEveryRoute) {
  // One real widget, so the wrong ids below sit beside a valid one.
  const auto id = publish("Cpu Temp");
  const auto before = hub_.admin("GET", "/admin/list")->body;
  // Wrong ids: the widget's name, a space, an emoji, the id with a leading space, with a trailing
  // newline, and with a trailing NUL.
  for (const std::string& wrong : {std::string("Cpu Temp"), std::string("a b"), std::string("🌡️"), " " + id,
                                   id + "\n", id + std::string(1, '\0')}) {
    SCOPED_TRACE(wrong);
    std::string quoted;
    // The id is written as a JSON string, so the NUL and the newline reach the hub escaped.
    appendJSONString(quoted, wrong);
    // The same id percent-encoded, for routes that take it in the path.
    const auto inPath = percentEncoded(wrong);
    const std::vector<std::pair<std::string, std::string>> posts = {
        {"/admin/update", R"({"id":)" + quoted + R"(,"html":"<p>x</p>"})"},
        {"/admin/set-icon", R"({"id":)" + quoted + R"(,"icon":{"kind":"emoji","value":"x"}})"},
        {"/admin/revert", R"({"id":)" + quoted + R"(,"version":1})"},
        {"/admin/set-active", R"({"id":)" + quoted + "}"},
        {"/admin/delete", R"({"id":)" + quoted + "}"},
        {"/admin/register-action",
         R"({"widgetId":)" + quoted + R"(,"actionId":"go","capability":{"type":"raw-command","command":"true"}})"},
        {"/admin/data/" + inPath, "1"},
        {"/admin/data/" + inPath, "not json"},
    };
    // "not json" for an unknown id is still 404, not 422, so the id is judged before the body is
    // read.
    for (const auto& [target, body] : posts) expectEmpty(hub_.admin("POST", target, body), 404, "Not Found");
    expectEmpty(hub_.admin("GET", "/admin/versions/" + inPath), 404, "Not Found");
    expectEmpty(hub_.admin("GET", "/admin/data-endpoint/" + inPath), 404, "Not Found");
  }
  // Nothing listed changed, and no data was kept for the real widget.
  EXPECT_EQ(hub_.admin("GET", "/admin/list")->body, before);
  EXPECT_FALSE(hub_.store->data(id));
}

TEST_F(AdminRoutesTest, RegistersActions) {
  auto id = publish();
  // Starts by closing the widgetId string, so `action` is appended right after an id.
  const std::string action =
      R"(","actionId":"go","capability":{"type":"raw-command","command":"true"},"requiresConfirmation":true})";
  // A register-action for an unknown widget is 404.
  expectEmpty(hub_.admin("POST", "/admin/register-action", R"({"widgetId":"nope)" + action), 404, "Not Found");
  auto response = hub_.admin("POST", "/admin/register-action", R"({"widgetId":")" + id + action);
  expectEmpty(response, 200, "OK");
  EXPECT_EQ(hub_.store->declaredActions(id).at(0).actionId, "go");
  // Without actionId and capability the body is malformed.
  EXPECT_EQ(hub_.admin("POST", "/admin/register-action", R"({"widgetId":")" + id + "\"}")->status, 400);
}

// A NUL in any text the hub keeps is refused, naming the member; the same
// texts without it are taken, and what an older store holds reads back.
TEST_F(AdminRoutesTest, RefusesANULInEveryTextItKeeps) {
  auto id = publish();
  const std::string launch = R"({"type":"launch-app","app":"calc"})";
  // Puts a clean "keep" action first, so the bad one is index 1 and the refusal must name it as
  // actions[1].
  const auto actions = [](const std::string& capability, const std::string& actionId = "go",
                          const std::string& extra = "") {
    return R"(,"actions":[{"actionId":"keep","capability":{"type":"launch-app","app":"calc"}},)"
           R"({"actionId":")" +
           actionId + R"(","capability":)" + capability + extra + "}]";
  };
  // Builds a register-action body for the widget published above.
  const auto registered = [&](const std::string& capability, const std::string& actionId = "go",
                              const std::string& extra = "") {
    return R"({"widgetId":")" + id + R"(","actionId":")" + actionId + R"(","capability":)" + capability + extra + "}";
  };
  const auto updated = [&](const std::string& extra) {
    return R"({"id":")" + id + R"(","html":"<p>2</p>")" + extra + "}";
  };
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"/admin/publish", publishBody("Log\\u0000 old", "x"), "name"},
      {"/admin/publish",
       publishBody("Timer", "x", actions(R"({"type":"raw-command","command":"rm -rf ~/box\u0000/junk"})")),
       "actions[1].capability.command"},
      {"/admin/publish", publishBody("Timer", "x", actions(R"({"type":"launch-app","app":"calc"})", "g\\u0000o")),
       "actions[1].actionId"},
      {"/admin/register-action", registered(R"({"type":"launch-app","app":"calc\u0000 --x"})"), "capability.app"},
      {"/admin/register-action", registered(R"({"type":"run-script","path":"/bin/true\u0000.sh"})"), "capability.path"},
      {"/admin/register-action", registered(R"({"type":"http-request","method":"GET\u0000","url":"http://x/"})"),
       "capability.method"},
      {"/admin/register-action", registered(R"({"type":"http-request","url":"http://x/\u0000y"})"), "capability.url"},
      {"/admin/register-action", registered(R"({"type":"raw-command","command":"true"})", "g\\u0000o"), "actionId"},
      {"/admin/publish", publishBody("Timer", "x", R"(,"icon":{"kind":"sfSymbol","value":"clock\u0000.fill"})"),
       "icon.value"},
      {"/admin/publish", publishBody("Timer", "x", actions(launch, "go", R"(,"description":"Op\u0000en")")),
       "actions[1].description"},
      {"/admin/publish", publishBody("Timer", "x", actions(launch, "go", R"(,"argKeys":["a","b\u0000"])")),
       "actions[1].argKeys[1]"},
      {"/admin/register-action", registered(launch, "go", R"(,"description":"Op\u0000en")"), "description"},
      {"/admin/register-action", registered(launch, "go", R"(,"argKeys":["\u0000"])"), "argKeys[0]"},
      {"/admin/update", updated(R"(,"note":"fix\u0000ed")"), "note"},
      {"/admin/update", updated(R"(,"icon":{"kind":"emoji","value":"\u23f0\u0000"})"), "icon.value"},
      {"/admin/set-icon", R"({"id":")" + id + R"(","icon":{"kind":"emoji","value":"\u0000"}})", "icon.value"},
  };
  const auto before = hub_.admin("GET", "/admin/list")->body;
  for (const auto& [path, body, member] : cases) {
    SCOPED_TRACE(body);
    auto response = hub_.admin("POST", path, body);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    // Every refusal has one shape: the member path, then the same fixed text.
    EXPECT_EQ(response->body, member +
                                  " holds a NUL character (\\u0000), which no name, note, path or command can hold — "
                                  "remove it.\n");
  }
  // No refused body left a trace: the listing is the same, there are no actions, and there is
  // still one version.
  EXPECT_EQ(hub_.admin("GET", "/admin/list")->body, before);
  EXPECT_TRUE(hub_.store->declaredActions(id).empty());
  EXPECT_EQ(hub_.store->versions(id).size(), 1u);
  // The honest forms beside them.
  EXPECT_EQ(hub_.admin("POST", "/admin/publish",
                       publishBody("Log old", "x", actions(R"({"type":"raw-command","command":"true"})")))
                ->status,
            200);
  // The same URL without the NUL registers.
  EXPECT_EQ(
      hub_.admin("POST", "/admin/register-action", registered(R"({"type":"http-request","url":"http://x/y"})"))->status,
      200);
  // The document is kept as it came; an older store's note reads back.
  EXPECT_EQ(hub_.admin("POST", "/admin/update", R"({"id":")" + id + R"(","html":"<p>\u0000</p>"})")->status, 200);
  // Writes a note holding a NUL straight into the store. The explicit length of 6 keeps the NUL
  // and the two bytes after it.
  ASSERT_TRUE(hub_.store->update(id, "<p>3</p>", {.note = std::string("fix\0ed", 6)}));
  EXPECT_NE(hub_.admin("GET", "/admin/versions/" + id)->body.find(R"("note":"fix\u0000ed")"), std::string::npos);
}

TEST_F(AdminRoutesTest, ReportsThePairingStatus) {
  // Before pairing, the status reports neither paired nor connected and names no device.
  EXPECT_EQ(hub_.admin("GET", "/admin/pair-status")->body, R"({"paired":false,"connected":false})");
  hub_.pairDevice("first", "Kitchen iPad");
  hub_.pairDevice("second", "Desk Phone");
  // With two devices paired, the first one's name and kind are reported.
  EXPECT_EQ(hub_.admin("GET", "/admin/pair-status")->body,
            R"({"paired":true,"connected":false,"deviceName":"Kitchen iPad","deviceKind":"ipad"})");
  // A control channel for the second device is enough to report connected, while the name stays
  // the first device's.
  auto channel = hub_.server.controlBroadcaster().register_("second");
  EXPECT_EQ(hub_.admin("GET", "/admin/pair-status")->body,
            R"({"paired":true,"connected":true,"deviceName":"Kitchen iPad","deviceKind":"ipad"})");
  // Unregisters the channel so it does not outlive the test's assertions.
  hub_.server.controlBroadcaster().unregister(channel.id);
}

// Nothing is acknowledged that is not on disk: a change that cannot be
// saved is answered 500 with a short text, and the hub stays as it was.
TEST_F(AdminRoutesTest, ChangesThatCannotBeSavedAnswer500) {
  const auto id = publish();
  // The body that set-active and delete share.
  const auto idBody = R"({"id":")" + id + R"("})";
  const std::string action =
      R"(","actionId":"go","capability":{"type":"raw-command","command":"true"},"requiresConfirmation":true})";
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"/admin/publish", publishBody("Other", "<p>other</p>")},
      {"/admin/data/" + id, R"({"t":1})"},
      {"/admin/update", R"({"id":")" + id + R"(","html":"<p>new</p>"})"},
      {"/admin/set-active", idBody},
      {"/admin/delete", idBody},
      {"/admin/register-action", R"({"widgetId":")" + id + action},
  };
  // The listing to compare against once writes work again.
  const auto before = hub_.admin("GET", "/admin/list")->body;
  {
    // Unwritable only within this block; leaving it makes the folder writable again before the
    // listing is read.
    UnwritableFolder unwritable(hub_.folder.path());
    for (const auto& [target, body] : changes) {
      auto response = hub_.admin("POST", target, body);
      ASSERT_TRUE(response) << target;
      // Each change is answered 500 with the same short text.
      EXPECT_EQ(response->status, 500) << target;
      EXPECT_EQ(response->body, "The change could not be saved.\n") << target;
    }
  }
  // The listing is unchanged, and no data or action from the failed writes is visible through the
  // store.
  EXPECT_EQ(hub_.admin("GET", "/admin/list")->body, before);
  EXPECT_FALSE(hub_.store->data(id));
  EXPECT_TRUE(hub_.store->declaredActions(id).empty());
}

}  // namespace
}  // namespace dovel::test

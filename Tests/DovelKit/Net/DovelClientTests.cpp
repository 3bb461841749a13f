/*
 * Checks DovelClient against a local TinyHttpServer that records every request it gets and answers
 * each one from a handler lambda, either with a status and body or with raw bytes. Each test
 * builds a server, makes a client with adminClient, calls client methods, and then checks either
 * server.requests() in call order or the failed result. A failed result's error() is a variant
 * that holds either a DovelClientError (read through clientError) or a TransportError. The last
 * test swaps HTTP for a RelayRequestSender to show what the client hands a relay instead of a
 * socket.
 */
#include "DovelKit/Net/DovelClient.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ClientErrorOf.hpp"
#include "support/TinyHttpServer.hpp"

namespace dovel {
namespace {

using test::clientError;
using test::TinyHttpServer;
using test::TinyRequest;
using test::TinyResponse;

// Passing nullptr as the relay sender makes calls go straight over HTTP to the server. The token
// defaults to "tok"; passing std::nullopt drops the Authorization header entirely (checked at the
// second request below).
DovelClient adminClient(const TinyHttpServer& server, std::optional<std::string> token = "tok") {
  return DovelClient(server.baseURL(), std::nullopt, std::move(token), nullptr);
}

TEST(DovelClient, JoinsBaseAndPath) {
  EXPECT_EQ(DovelClient::url("http://127.0.0.1:8444", "/admin/list"), "http://127.0.0.1:8444/admin/list");
  EXPECT_EQ(DovelClient::url("http://127.0.0.1:8444/", "/admin/list"), "http://127.0.0.1:8444/admin/list");
  EXPECT_EQ(DovelClient::url("http://h:1//", "/a"), "http://h:1//a");
  EXPECT_EQ(DovelClient::url("http://h:1/base", "/a?b=1"), "http://h:1/base/a?b=1");
  EXPECT_EQ(DovelClient::url("not a url", "/a"), std::nullopt);
  EXPECT_EQ(DovelClient::url("", "/a"), std::nullopt);
}

// No server exists here. "::" fails URL parsing, so the call returns invalidURL before any
// connection is tried.
TEST(DovelClient, InvalidURLSendsNothing) {
  DovelClient client("::", std::nullopt, "tok", nullptr);
  auto result = client.listWidgets();
  ASSERT_FALSE(result);
  EXPECT_EQ(clientError(result.error()), DovelClientError::invalidURL());
}

// Each of the three calls uses a fresh client: token "tok", no token, and an empty token. The
// server gives the same answer to all of them, and the recorded requests keep this order.
TEST(DovelClient, SendsTheSchemaTokenAndContentTypeHeaders) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, R"({"widgets":[]})"}; });
  ASSERT_TRUE(adminClient(server).listWidgets());
  ASSERT_TRUE(adminClient(server, std::nullopt).setActiveWidget("w1"));
  ASSERT_TRUE(adminClient(server, "").listWidgets());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/admin/list");
  EXPECT_EQ(requests[0].header("X-Dovel-Schema"), "3");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  // A GET carries no body, so it also carries no Content-Type.
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);

  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/admin/set-active");
  EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[1].body, R"({"id":"w1"})");

  // A present but empty token still sends the prefix (trailing blanks are
  // not part of a header value on the wire).
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer");
}

// The status is atomic because the server's handler reads it on the server's thread while the test
// thread changes it. The loops probe both edges: 200 and 299 succeed, 199 and 300 fail.
TEST(DovelClient, OnlyStatusesFrom200To299Succeed) {
  std::atomic<int> status = 200;
  TinyHttpServer server([&](const TinyRequest&) { return TinyResponse{status.load(), ""}; });
  auto client = adminClient(server);
  for (int ok : {200, 201, 204, 299}) {
    status = ok;
    EXPECT_TRUE(client.deleteWidget("w")) << ok;
  }
  for (int bad : {199, 300, 401, 404, 500}) {
    status = bad;
    auto result = client.deleteWidget("w");
    ASSERT_FALSE(result) << bad;
    // The failure keeps the exact status, so http(bad) compares equal only for the same code.
    EXPECT_EQ(clientError(result.error()), DovelClientError::http(bad));
  }
}

// The member friendlyMessage and the free friendlyErrorMessage must give the same text. Codes with
// no text of their own, such as 400 and 429, fall back to "the hub returned HTTP n".
TEST(DovelClient, FriendlyMessages) {
  const std::vector<std::pair<DovelClientError, std::string>> cases{
      {DovelClientError::http(401), "unauthorized (401) — wrong/expired write token; is the Dovel app running?"},
      {DovelClientError::http(404), "not found (404) — no widget with that id"},
      {DovelClientError::http(409), "rejected (409) — likely the 9-widget cap; delete one first"},
      {DovelClientError::http(413), "too large (413) — the HTML or icon exceeds the size cap"},
      {DovelClientError::http(422), "unprocessable (422) — the body wasn't valid JSON"},
      {DovelClientError::http(503), "busy (503) — the hub is busy right now; ask again in a few seconds"},
      {DovelClientError::http(507),
       "out of space (507) — the hub's disk is nearly full; free some space, then try again"},
      {DovelClientError::http(400), "the hub returned HTTP 400"},
      {DovelClientError::http(429), "the hub returned HTTP 429"},
      {DovelClientError::decoding("bad"), "couldn't decode the hub's response (bad)"},
      {DovelClientError::invalidURL(), "invalid hub URL"},
      {DovelClientError::emptyBody(), "what answers at the hub's address does not speak HTTP — check DOVEL_URL"},
      {DovelClientError::nameTaken("notes1", "w1"),
       "a widget named 'notes1' already exists (w1) — names are compared as they read: case, width, accents' "
       "forms, emoji or text style, the quotes \u2018 \u2019 ' (one quote), the dashes - \u2010 \u2013 \u2014 and "
       "the minus sign \u2212 (one dash), spaces of every kind, line and paragraph separators and a blank braille "
       "pattern (each one space, a run of them one, none at either end), control characters and characters that "
       "show nothing there (a zero-width space, a joiner that joins nothing) do not tell two apart; update that "
       "widget, or choose another name"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.friendlyMessage(), text);
    EXPECT_EQ(friendlyErrorMessage(error), text);
  }
  // With CallSubject::record, only the 404 and 413 texts change, to speak of records and data
  // rather than widgets.
  EXPECT_EQ(friendlyErrorMessage(DovelClientError::http(404), CallSubject::record),
            "not found (404) — no widget with that id, or no such record in that collection");
  EXPECT_EQ(friendlyErrorMessage(DovelClientError::http(413), CallSubject::record),
            "too large (413) — the data exceeds the hub's size cap");
  // A transport error's text is its description, passed through unchanged.
  EXPECT_EQ(friendlyErrorMessage(TransportError{TransportErrorKind::io, "it broke"}), "it broke");
  EXPECT_EQ(DovelClientError::decoding("x"), DovelClientError::decoding("x"));
  EXPECT_NE(DovelClientError::http(401), DovelClientError::http(404));
}

// A 400 or 422 that says what it refuses in one short line is told as the
// hub says it; anything else in its body is not the hub's reason.
TEST(DovelClient, ARefusalTellsTheHubsReason) {
  const std::string reason = "name holds a NUL character (\\u0000), which no name, path or command can hold";
  EXPECT_EQ(refusal(400, reason + "\n").friendlyMessage(), "refused (400) — " + reason);
  const std::string notJSON = "The body does not decode: the given data was not valid JSON: syntax error.";
  EXPECT_EQ(refusal(422, notJSON + "\n").friendlyMessage(), "unprocessable (422) — " + notJSON);
  // None of these bodies counts as a reason: an empty body, multi-line HTML, 600 characters on one
  // line, an escape control byte, and a lone 0xff byte. Each one falls back to the text for its
  // code.
  for (std::string body : {std::string(), std::string("<html>\n<body>Bad Request</body>\n</html>\n"),
                           std::string(600, 'x'), std::string("a\x1b[2Jb\n"), std::string("\xff\n")}) {
    EXPECT_EQ(refusal(400, body).friendlyMessage(), "the hub returned HTTP 400") << body;
    EXPECT_EQ(refusal(422, body).friendlyMessage(), "unprocessable (422) — the body wasn't valid JSON") << body;
  }
  // Only 400 and 422 take a reason from the body; a 404 with the same body is plain http(404).
  EXPECT_EQ(refusal(404, reason), DovelClientError::http(404));
}

// An update answers the version it made; an older hub's empty answer leaves it out.
TEST(DovelClient, UpdateTellsTheVersionTheHubMade) {
  // A 200 whose body holds {"version":7} gives version 7 in the update result.
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, R"({"version":7})"}; });
  auto updated = adminClient(server).updateWidget({.id = "w", .html = "<p>"});
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->version, 7);
}

// An empty 200 body is fine for updateWidget, whose version is then empty. It fails listWidgets
// with a decoding error, because that call must parse its widget list.
TEST(DovelClient, EmptyAnswerFailsOnlyCallsThatDecode) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, ""}; });
  auto client = adminClient(server);
  auto updated = client.updateWidget({.id = "w", .html = "<p>"});
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->version);
  auto listed = client.listWidgets();
  ASSERT_FALSE(listed);
  ASSERT_TRUE(clientError(listed.error()));
  EXPECT_EQ(clientError(listed.error())->kind, DovelClientError::Kind::decoding);
  EXPECT_TRUE(friendlyErrorMessage(listed.error()).starts_with("couldn't decode the hub's response ("));
}

TEST(DovelClient, AnswerThatIsNotHTTPIsEmptyBody) {
  // The raw bytes contain no HTTP status line, so the client reports emptyBody rather than a
  // decoding or transport error.
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{.raw = "SSH-2.0-nonsense\r\n\r\n"}; });
  auto result = adminClient(server).pairStatus();
  ASSERT_FALSE(result);
  EXPECT_EQ(clientError(result.error()), DovelClientError::emptyBody());
  // One text for every tool that shares the client.
  EXPECT_EQ(friendlyErrorMessage(result.error()),
            "what answers at the hub's address does not speak HTTP — check DOVEL_URL");
}

// A publish refused for a taken name names the widget that holds it; a 409
// without that body is still the widget cap.
TEST(DovelClient, ARefusedNameIsToldFromTheWidgetCap) {
  // The handler reads this flag on its own thread. While it is true, every 409 carries the taken
  // name and the id that holds it.
  std::atomic<bool> named = true;
  TinyHttpServer server([&](const TinyRequest&) {
    return TinyResponse{409, named ? R"({"takenById":"w1","takenName":"notes1"})" : ""};
  });
  auto client = adminClient(server);
  auto taken = client.publishWidget({.name = "NOTES1", .html = "x"});
  ASSERT_FALSE(taken);
  // The error carries the name as the hub gives it ("notes1"), not the "NOTES1" that was asked
  // for.
  EXPECT_EQ(clientError(taken.error()), DovelClientError::nameTaken("notes1", "w1"));
  named = false;
  auto full = client.publishWidget({.name = "x", .html = "x"});
  ASSERT_FALSE(full);
  // A 409 with an empty body stays http(409), which the messages table calls the widget cap.
  EXPECT_EQ(clientError(full.error()), DovelClientError::http(409));
}

TEST(DovelClient, HubNotRunningIsATransportError) {
  // The server lives only inside the block below. Its port is read there, and it is closed by the
  // time the client connects.
  int port = 0;
  {
    TinyHttpServer closed([](const TinyRequest&) { return TinyResponse{}; });
    port = closed.port();
  }
  DovelClient client("http://127.0.0.1:" + std::to_string(port), std::nullopt, "tok", nullptr);
  auto result = client.listWidgets();
  ASSERT_FALSE(result);
  // Connecting fails before any HTTP exchange, so the error is the TransportError arm of the
  // variant with kind cannotConnect.
  const auto* transport = std::get_if<TransportError>(&result.error());
  ASSERT_TRUE(transport);
  EXPECT_EQ(transport->kind, TransportErrorKind::cannotConnect);
  EXPECT_NE(friendlyErrorMessage(result.error()).find("could not connect to 127.0.0.1:"), std::string::npos);
}

// The hub read the request and the connection closed with no answer: a
// change may have been made, and trying it again blindly could make it twice.
TEST(DovelClient, AnAnswerLostAfterAChangeWentOutSaysTheChangeMayHaveBeenMade) {
  // An empty raw answer means the server reads the request and closes without writing anything.
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{.raw = ""}; });
  auto client = adminClient(server);
  const std::string mayHaveChanged =
      " — the request went out, so the change may have been made; check before trying again";
  // Both deleteWidget and storeDeleteAdmin get the "may have been made" suffix. listWidgets below
  // gets the bare text.
  for (const auto& failure :
       {client.deleteWidget("w").error(), client.storeDeleteAdmin({.id = "w", .collection = "log"}).error()}) {
    EXPECT_EQ(friendlyErrorMessage(failure), "no HTTP answer (end of stream)" + mayHaveChanged);
  }
  // A read changes nothing.
  EXPECT_EQ(friendlyErrorMessage(client.listWidgets().error()), "no HTTP answer (end of stream)");
}

// Both reads of records, the administration's and a device's, carry what
// the hub says of the records it left out. A hub from before the More header
// says nothing of it: an answer as long as asked, or cut, may then not be all.
TEST(DovelClient, ARecordsAnswerSaysWhetherTheHubCutItAndWhetherMoreMatch) {
  // Each case gives the extra response headers, the query limit, and the expected cut and more
  // flags. Header names match regardless of case. Cut true implies more even when no More header
  // is sent. Without a More header, an answer holding as many records as the limit (1 asked, 1
  // returned) gives more true. An explicit More: false overrides that inference.
  const struct {
    std::string headers;
    std::optional<std::int64_t> limit;
    bool cut;
    bool more;
  } cases[] = {
      {"", std::nullopt, false, false},
      {"X-Dovel-Records-Cut: true\r\nX-Dovel-Records-More: true\r\n", std::nullopt, true, true},
      {"x-dovel-records-cut: true\r\nx-dovel-records-more: true\r\n", std::nullopt, true, true},
      {"X-Dovel-Records-More: true\r\n", std::nullopt, false, true},
      {"X-Dovel-Records-Cut: false\r\nX-Dovel-Records-More: false\r\n", std::nullopt, false, false},
      {"X-Dovel-Records-More: false\r\n", 1, false, false},
      {"", 1, false, true},
      {"X-Dovel-Records-Cut: true\r\n", std::nullopt, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    // The body always holds exactly one record, so a limit of 1 is exactly filled.
    const std::string body = R"({"records":[{"id":1,"body":2,"ts":3.0}]})";
    TinyHttpServer server([&](const TinyRequest&) {
      return TinyResponse{.raw = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
                                 c.headers + "Connection: close\r\n\r\n" + body};
    });
    // The same answer is read by the admin query and by the device query; both must report the
    // same flags.
    for (const auto& answer : {adminClient(server).storeQueryAdmin({.id = "w", .collection = "log", .limit = c.limit}),
                               adminClient(server).storeQuery("w", "log", {.limit = c.limit})}) {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->cut, c.cut);
      EXPECT_EQ(answer->more, c.more);
      EXPECT_EQ(answer->result.records.size(), 1u);
    }
  }
}

TEST(DovelClient, AdminCallsBuildTheirRequests) {
  // Routes are checked in order. DELETE is tested before the store write branch, so a store delete
  // gets {"deleted":3}, not the write's {"id":7,...}.
  TinyHttpServer server([](const TinyRequest& request) {
    if (request.target.starts_with("/admin/publish")) return TinyResponse{200, R"({"id":"new-id"})"};
    if (request.method == "DELETE") return TinyResponse{200, R"({"deleted":3})"};
    if (request.target.starts_with("/admin/store/") && request.method != "GET") {
      return TinyResponse{200, R"({"id":7,"ts":1.5})"};
    }
    if (request.target.starts_with("/admin/store/")) return TinyResponse{200, R"({"records":[]})"};
    if (request.target.starts_with("/admin/data-endpoint/")) return TinyResponse{200, R"({"url":"u","token":"t"})"};
    if (request.target == "/admin/pair-status") return TinyResponse{200, R"({"paired":true,"connected":false})"};
    if (request.target.starts_with("/admin/versions/")) return TinyResponse{200, R"({"versions":[]})"};
    // Everything not matched above gets 204 with no body. That covers the data push, revert and
    // set-icon calls, and each still succeeds.
    return TinyResponse{204, ""};
  });
  auto client = adminClient(server);

  auto published = client.publishWidget({.name = "Clock", .html = "<p>", .source = WidgetSource::cli});
  ASSERT_TRUE(published);
  EXPECT_EQ(published->id, "new-id");
  ASSERT_TRUE(client.pushDataAdmin("w", JSONValue(42)));
  // The id "a/b?c" is percent-encoded into one path segment, giving a%2Fb%3Fc.
  ASSERT_TRUE(client.pushDataAdmin("a/b?c", JSONValue(JSONValue::Object{{"a", 1}})));
  ASSERT_TRUE(client.storePutAdmin({.id = "w", .collection = "log", .body = JSONValue("x")}));
  // A recordId makes the write a PUT to the record's own path, /log/7, instead of a POST to the
  // collection.
  ASSERT_TRUE(client.storePutAdmin({.id = "w", .collection = "log", .body = JSONValue(true), .recordId = 7}));
  ASSERT_TRUE(client.storeQueryAdmin({.id = "w", .collection = "log", .order = "asc"}));
  // The query gives limit before since, and since is written with its fraction as "10.0".
  ASSERT_TRUE(client.storeQueryAdmin({.id = "w", .collection = "log", .limit = 5, .since = 10.0}));
  ASSERT_TRUE(client.storeQueryAdmin({.id = "w", .collection = "log"}));
  auto deleted = client.storeDeleteAdmin({.id = "w", .collection = "log"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->deleted, 3);
  // The delete that names record 2 targets /log/2; the one above without a recordId clears the
  // whole collection path.
  ASSERT_TRUE(client.storeDeleteAdmin({.id = "w", .collection = "log", .recordId = 2}));
  auto endpoint = client.dataEndpoint("w");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->token, "t");
  auto status = client.pairStatus();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->paired);
  ASSERT_TRUE(client.listVersions("w"));
  ASSERT_TRUE(client.revertWidgetAdmin({.id = "w", .version = 2}));
  ASSERT_TRUE(client.setWidgetIcon({.id = "w", .icon = {WidgetIcon::Kind::emoji, "📊"}}));

  struct Expected {
    std::string method, target, body;
  };
  const std::vector<Expected> expected{
      {"POST", "/admin/publish", R"({"name":"Clock","html":"<p>","source":"cli"})"},
      {"POST", "/admin/data/w", "42"},
      {"POST", "/admin/data/a%2Fb%3Fc", R"({"a":1})"},
      {"POST", "/admin/store/w/log", R"("x")"},
      {"PUT", "/admin/store/w/log/7", "true"},
      {"GET", "/admin/store/w/log?order=asc", ""},
      {"GET", "/admin/store/w/log?limit=5&since=10.0", ""},
      {"GET", "/admin/store/w/log", ""},
      {"DELETE", "/admin/store/w/log", ""},
      {"DELETE", "/admin/store/w/log/2", ""},
      {"GET", "/admin/data-endpoint/w", ""},
      {"GET", "/admin/pair-status", ""},
      {"GET", "/admin/versions/w", ""},
      {"POST", "/admin/revert", R"({"id":"w","version":2})"},
      {"POST", "/admin/set-icon", R"({"id":"w","icon":{"kind":"emoji","value":"📊"}})"},
  };
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].method, expected[i].method) << i;
    EXPECT_EQ(requests[i].target, expected[i].target) << i;
    EXPECT_EQ(requests[i].body, expected[i].body) << i;
    // Content-Type is present exactly when the request has a body.
    EXPECT_EQ(requests[i].header("Content-Type").has_value(), !expected[i].body.empty()) << i;
  }
}

// 8 threads each make 10 calls on one shared client. All 80 must succeed.
TEST(DovelClient, CallsFromManyThreadsAtOnce) {
  TinyHttpServer server([](const TinyRequest&) { return TinyResponse{200, R"({"widgets":[]})"}; });
  auto client = adminClient(server);
  std::atomic<int> succeeded = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (client.listWidgets()) ++succeeded;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded, 80);
}

// Keeps the method, path, headers and body of the most recent send. It answers with the configured
// status and a widget-list body, so a test can switch the relay to failing between calls.
class RecordingRelay : public RelayRequestSender {
 public:
  ClientResult<Answer> send(std::string_view method, std::string_view path,
                            const std::map<std::string, std::string>& headers, const std::string& body) override {
    this->method = method;
    this->path = path;
    this->headers = headers;
    this->body = body;
    return Answer{status, {}, R"({"widgets":[]})"};
  }
  int status = 200;
  std::string method, path, body;
  std::map<std::string, std::string> headers;
};

// Through a relay, the base URL's host and its "/base" prefix are left out: the relay gets only
// the API path. Header names are lowercased, and the relay's status goes through the same success
// and error classification as HTTP.
TEST(DovelClient, RelayPathUsesLowerCaseHeadersAndTheBarePath) {
  auto relay = std::make_shared<RecordingRelay>();
  DovelClient client("https://hub.example:9/base", std::nullopt, "session", relay);
  ASSERT_TRUE(client.setActiveWidget("w"));
  EXPECT_EQ(relay->method, "POST");
  EXPECT_EQ(relay->path, "/admin/set-active");
  EXPECT_EQ(relay->body, R"({"id":"w"})");
  EXPECT_EQ(relay->headers,
            (std::map<std::string, std::string>{
                {"x-dovel-schema", "3"}, {"content-type", "application/json"}, {"authorization", "Bearer session"}}));
  ASSERT_TRUE(client.listWidgets());
  // The following GET has no body, so no content-type header is passed to the relay.
  EXPECT_EQ(relay->headers.count("content-type"), 0u);

  relay->status = 404;
  auto result = client.listWidgets();
  ASSERT_FALSE(result);
  EXPECT_EQ(clientError(result.error()), DovelClientError::http(404));
}

}  // namespace
}  // namespace dovel

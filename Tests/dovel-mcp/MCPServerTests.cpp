/*
 * Tests the line-based JSON-RPC server: each test builds a server over the real tool table with an
 * echo handler, feeds it request lines through handleLine or run, and parses the replies to check
 * them. The echo handler turns a call into its tool name and argument count, so a reply shows
 * whether the handler ran and what it saw. Cases cover version negotiation, ping, listing and
 * calling tools, refusal of repeated members, the standard JSON-RPC error codes, values the reader
 * rejects, and serving a stream until it ends.
 */
#include "dovel-mcp/MCPServer.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <sstream>

#include "dovel-mcp/ToolTable.hpp"

namespace dovel {
namespace {

// Answers any call with its tool name, a colon and its argument count, flagging an error only for
// the tool "fail"; a call to "fail" with one argument yields "fail:1" marked as an error. The
// third handler parameter is ignored.
MCPServer echoServer() {
  return MCPServer("dovel", "0.1.0", toolTable(),
                   [](const std::string& name, const boost::json::object& args, std::string_view) {
                     return ToolCallResult{name + ":" + std::to_string(args.size()), name == "fail"};
                   });
}

// A missing reply fails the test and yields a null value, so the caller's at() lookups throw
// instead of the code dereferencing an empty optional.
boost::json::value answer(MCPServer& server, std::string_view line) {
  auto text = server.handleLine(line);
  EXPECT_TRUE(text) << line;
  return text ? boost::json::parse(*text) : boost::json::value();
}

TEST(MCPServer, InitializeNegotiatesTheProtocolVersion) {
  auto server = echoServer();
  struct Case {
    std::string_view asked;
    std::string_view answered;
  };
  // The first two versions are answered with the same version; a version the server does not offer
  // gets the server's own choice rather than an error.
  for (auto [asked, answered] :
       {Case{"2025-06-18", "2025-06-18"}, Case{"2024-11-05", "2024-11-05"}, Case{"1999-01-01", "2025-11-25"}}) {
    auto reply =
        answer(server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                           std::string(asked) + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    const auto& result = reply.at("result");
    EXPECT_EQ(result.at("protocolVersion").as_string(), answered);
    EXPECT_EQ(result.at("serverInfo").at("name").as_string(), "dovel");
    EXPECT_EQ(result.at("serverInfo").at("version").as_string(), "0.1.0");
    // Capabilities must equal this object exactly, so any extra capability fails the test.
    EXPECT_EQ(result.at("capabilities"), boost::json::parse(R"({"tools":{"listChanged":false}})"));
  }
}

TEST(MCPServer, AnswersPingListAndCall) {
  auto server = echoServer();
  // Ping answers with an empty result and echoes a string id unchanged.
  EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":"a","method":"ping"})"),
            boost::json::parse(R"({"jsonrpc":"2.0","id":"a","result":{}})"));
  // The cursor is accepted but has no effect: the whole table, expected to hold 16 tools, comes
  // back in one page with no nextCursor.
  auto list = answer(server, R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"cursor":"x"}})");
  EXPECT_EQ(list.at("result").at("tools").as_array().size(), 16u);
  EXPECT_FALSE(list.at("result").as_object().contains("nextCursor"));
  auto call =
      answer(server, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"fail","arguments":{"a":1}}})");
  EXPECT_EQ(call.at("result"), boost::json::parse(R"({"content":[{"type":"text","text":"fail:1"}],"isError":true})"));
  // A call without "arguments" reaches the handler with an empty object, so the echo counts 0.
  auto bare = answer(server, R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"x"}})");
  EXPECT_EQ(bare.at("result").at("content").at(0).at("text").as_string(), "x:0");
  // A notification carries no id, so handleLine returns no reply at all.
  EXPECT_FALSE(server.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
}

// Parsing keeps only the last of a repeated member, so which one was meant is
// unknown: a call with one is refused by name, at any depth, and never runs.
TEST(MCPServer, RefusesACallThatGivesAMemberTwice) {
  auto server = echoServer();
  struct Case {
    std::string params;
    std::string named;
  };
  // The reported path joins object keys with a dot and marks a step into an array with "[]" and no
  // index, so "actions[].b" names b in whichever element repeats it.
  for (const auto& [params, named] : std::vector<Case>{
           {R"({"name":"store_delete","arguments":{"id":"w","collection":"c","recordId":1,"recordId":null}})",
            "recordId"},
           {R"({"name":"store_query","name":"store_delete","arguments":{}})", "name"},
           {R"({"name":"t","arguments":{"icon":{"kind":"emoji","kind":"png"}}})", "icon.kind"},
           {R"({"name":"t","arguments":{"actions":[{"a":1},{"b":1,"b":2}]}})", "actions[].b"},
       }) {
    // Only the params text differs between cases; the rest of the request is fixed.
    auto reply = answer(server, R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":)" + params + "}");
    EXPECT_EQ(reply.at("result"), boost::json::parse(R"({"content":[{"type":"text","text":"Error: \")" + named +
                                                     R"(\" is given twice — give each member once"}],"isError":true})"))
        << params;
  }
  // A twin outside the arguments is refused by the protocol, whichever comes
  // first: a harmless one never hides a later one.
  struct Refusal {
    std::string line;
    std::string error;
  };
  const std::string call = R"("method":"tools/call","params":{"name":"t","arguments":{}})";
  // A repeat at the top level is an invalid request (-32600), while a repeat inside initialize's
  // params is invalid params (-32602); the third case shows a top-level twin is reported before
  // one in the arguments.
  for (
      const auto& [line, error] : std::vector<Refusal>{
          {R"({"jsonrpc":"2.0","id":1,)" + call + R"(,"params":{"name":"u"}})",
           R"({"code":-32600,"message":"Invalid Request: \"params\" is given twice — give each member once"})"},
          {R"({"jsonrpc":"2.0","id":1,"method":"ping",)" + call + "}",
           R"({"code":-32600,"message":"Invalid Request: \"method\" is given twice — give each member once"})"},
          {R"({"jsonrpc":"2.0","jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"t","arguments":{"a":1,"a":2}}})",
           R"({"code":-32600,"message":"Invalid Request: \"jsonrpc\" is given twice — give each member once"})"},
          {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"x","protocolVersion":"y"}})",
           R"({"code":-32602,"message":"Invalid params: \"protocolVersion\" is given twice — give each member once"})"},
      }) {
    auto reply = answer(server, line);
    // With a single id, the refusal still carries it.
    EXPECT_EQ(reply.at("id"), 1) << line;
    EXPECT_EQ(reply.at("error"), boost::json::parse(error)) << line;
  }
  // Which of two ids was meant is unknown, so the answer names none.
  EXPECT_EQ(answer(server, R"({"jsonrpc":"2.0","id":1,"id":2,)" + call + "}"),
            boost::json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,)"
                               R"("message":"Invalid Request: \"id\" is given twice — give each member once"}})"));
  // A notification is never answered, twin or not.
  EXPECT_FALSE(server.handleLine(R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{"a":1,"a":2}})"));

  // Free JSON may repeat nothing either; distinct members at different depths are no repeat.
  auto fine = answer(
      server,
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"t","arguments":{"a":{"a":1},"b":[{"a":1},{"a":2}]}}})");
  // Keys named "a" in separate objects are no repeat, so the handler runs and sees two arguments.
  EXPECT_EQ(fine.at("result").at("content").at(0).at("text").as_string(), "t:2");
}

TEST(MCPServer, StandardErrorsForMalformedInput) {
  auto server = echoServer();
  struct Case {
    std::string_view line;
    int code;
  };
  // Codes follow JSON-RPC: -32700 for text that is not JSON; -32600 for a non-object, a missing
  // jsonrpc, a non-string method or an object id; -32601 for an unknown method; -32602 for
  // tools/call params that lack a name or are not an object.
  for (auto [line, code] : {Case{"{not json", -32700}, Case{"[]", -32600}, Case{R"({"id":1,"method":"ping"})", -32600},
                            Case{R"({"jsonrpc":"2.0","id":1,"method":7})", -32600},
                            Case{R"({"jsonrpc":"2.0","id":{},"method":"ping"})", -32600},
                            Case{R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", -32601},
                            Case{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", -32602},
                            Case{R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[]})", -32602}}) {
    auto reply = answer(server, line);
    EXPECT_EQ(reply.at("error").at("code").as_int64(), code) << line;
  }
}

// Well-formed JSON that the reader does not take is no parse error: a tool
// call is told, as its tool's error, what it holds, and runs nothing;
// another request is told with invalid params. Broken JSON is a parse error.
TEST(MCPServer, SaysWhatAMessageHoldsThatTheReaderDoesNotTake) {
  auto server = echoServer();
  // Six hundred opening brackets and their closers nest far past the 256-level limit named in the
  // message.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string number = "a number too large for a double (give such a number as a string)";
  const std::string lone =
      R"(a lone surrogate escape, \ud800 to \udfff outside a pair, which stands for no character (write the )"
      "character itself, or both halves of its pair)";
  const std::string nested =
      "arrays and objects nested deeper than 256 levels, counting the message's own braces (flatten the value)";
  struct Case {
    std::string data;
    std::string holds;
  };
  for (const auto& [data, holds] : std::vector<Case>{
           {std::string(400, '9'), number},
           {"1E400", number},
           {"[-1e400]", number},
           {R"("\ud800")", lone},
           {R"("\udc00\ud800")", lone},
           {R"({"\udfff":1})", lone},
           {deep, nested},
           {R"([1e999,"\ud800",)" + deep + "]", number + ", " + lone + " and " + nested},
       }) {
    // Each case wraps the data in a push_data call with id 7, so the reply must keep that id while
    // the tool error says nothing ran.
    auto reply = answer(
        server, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"push_data","arguments":{"id":"w",)"
                R"("data":)" +
                    data + "}}}");
    EXPECT_EQ(reply.at("id"), 7) << data.substr(0, 40);
    const auto said = "Error: the call holds " + holds + "; nothing was run";
    EXPECT_EQ(
        reply.at("result"),
        (boost::json::object{{"content", boost::json::array{boost::json::object{{"type", "text"}, {"text", said}}}},
                             {"isError", true}}))
        << data.substr(0, 40);
  }
  // A pair of surrogate escapes is one character, and an escaped backslash
  // before "u" starts no escape.
  auto paired = answer(server, R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"t",)"
                               R"("arguments":{"a":"\ud83c\udf21\\ud800"}}})");
  EXPECT_EQ(paired.at("result").at("content").at(0).at("text"), "t:1");

  // Outside tools/call the same problem becomes -32602 invalid params, and the request's id is
  // kept.
  auto ping = answer(server, R"({"jsonrpc":"2.0","id":"p","method":"ping","params":{"x":1E400}})");
  EXPECT_EQ(ping.at("id"), "p");
  EXPECT_EQ(ping.at("error"),
            (boost::json::object{{"code", -32602}, {"message", "Invalid params: the message holds " + number}}));
  // An id the reader does not take cannot be answered.
  auto noId = answer(server, R"({"jsonrpc":"2.0","id":1E400,"method":"ping"})");
  // The reply names a null id and uses the invalid request code.
  EXPECT_EQ(noId.at("id"), nullptr);
  EXPECT_EQ(noId.at("error").at("code"), -32600);
  // A notification holding a lone surrogate still gets no reply.
  EXPECT_FALSE(server.handleLine(R"({"jsonrpc":"2.0","method":"notifications/x","params":{"a":"\ud800"}})"));
  for (const std::string& broken :
       {std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":"\ud800}})"),
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":"\u12"}})"),
        std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":1E400,}})"), "[" + deep}) {
    EXPECT_EQ(answer(server, broken).at("error").at("code"), -32700) << broken.substr(0, 60);
  }
}

TEST(MCPServer, RunServesLinesUntilInputEnds) {
  auto server = echoServer();
  // The input mixes a CRLF ending with an empty line between the requests; exactly two object
  // lines must come out, so the blank line must yield no reply and each reply must end with its
  // own newline.
  std::istringstream in(
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"t\"}}\n");
  std::ostringstream out;
  // run returns once the input stream is exhausted.
  server.run(in, out);
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(boost::json::parse(line).is_object());
    ++count;
  }
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace dovel

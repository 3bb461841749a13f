/*
 * Covers the argument and result records exchanged by widget tools: publishing, updating, icons,
 * versions, catalogues, data pushes, endpoints and status. Each test pairs round-trip tables,
 * where null optional members or unknown members disappear on encode, with failure tables whose
 * paths name nested positions such as actions[0] or icon.kind. Equality checks show that an empty
 * list differs from an absent one and that list order counts.
 */
#include "DovelKit/Models/MCPToolDTOs.hpp"

#include <gtest/gtest.h>

#include "DecodeCases.hpp"

namespace dovel {
namespace {

using test::expectFailures;
using test::expectRoundTrips;
using K = DecodeErrorKind;

// One complete action, reused inside the full publish document and decoded alone to build lists in
// a chosen order.
constexpr std::string_view kAction =
    R"({"actionId":"open","capability":{"type":"launch-app","app":"Files"},"requiresConfirmation":true})";

TEST(PublishWidgetArgs, Coding) {
  // Contains every optional member, so it must encode back to the identical text.
  const std::string full = R"({"name":"CPU","html":"<p>","refreshMs":1000,"icon":{"kind":"emoji","value":"🔥"},)"
                           R"("source":"builtin","actions":[)" +
                           std::string(kAction) + "]}";
  expectRoundTrips<PublishWidgetArgs>({
      {R"({"name":"CPU","html":"<p>"})", R"({"name":"CPU","html":"<p>"})"},
      {R"({"name":"CPU","html":"<p>","refreshMs":null,"icon":null,"source":null,"actions":null,"x":1})",
       R"({"name":"CPU","html":"<p>"})"},
      {R"({"name":"CPU","html":"<p>","actions":[]})", R"({"name":"CPU","html":"<p>","actions":[]})"},
      {full, full},
  });
  // The third case reports the missing name rather than the mistyped refreshMs.
  expectFailures<PublishWidgetArgs>({
      {R"({"name":"CPU"})", K::missingMember, ""},
      {R"({"name":"CPU","html":null})", K::missingValue, "html"},
      {R"({"html":"<p>","refreshMs":"x"})", K::missingMember, ""},
      {R"({"name":"CPU","html":"<p>","refreshMs":"1000"})", K::wrongKind, "refreshMs"},
      {R"({"name":"CPU","html":"<p>","source":"agent"})", K::corruptedData, "source"},
      {R"({"name":"CPU","html":"<p>","icon":{"kind":"gif","value":""}})", K::corruptedData, "icon.kind"},
      {R"({"name":"CPU","html":"<p>","actions":[{"actionId":"a"}]})", K::missingMember, "actions[0]"},
  });

  auto empty = *decodeJSON<PublishWidgetArgs>(R"({"name":"CPU","html":"<p>","actions":[]})");
  auto absent = *decodeJSON<PublishWidgetArgs>(R"({"name":"CPU","html":"<p>"})");
  // An empty actions array decodes to a present but empty list, distinct from an absent one, so
  // the two values are not equal.
  EXPECT_FALSE(empty == absent);

  auto published = *decodeJSON<PublishWidgetArgs>(R"({"name":"CPU","html":"<p>","source":"cli"})");
  // Assigning another enum case changes what is written: the decoded cli source is replaced and
  // mcp is encoded.
  published.source = WidgetSource::mcp;
  EXPECT_EQ(*encodeJSON(published), R"({"name":"CPU","html":"<p>","source":"mcp"})");
}

TEST(PublishWidgetArgs, ActionOrderMatters) {
  auto one = *decodeJSON<ActionSpec>(kAction);
  auto two = one;
  two.actionId = "close";
  // Both records hold the same two actions in opposite order; equality compares element by
  // element.
  PublishWidgetArgs a{"n", "h", std::nullopt, std::nullopt, std::nullopt, std::vector{one, two}};
  PublishWidgetArgs b{"n", "h", std::nullopt, std::nullopt, std::nullopt, std::vector{two, one}};
  EXPECT_FALSE(a == b);
}

TEST(WidgetRevisionRecords, Coding) {
  // Members are written in a fixed order regardless of input order, here id, html, icon,
  // refreshMs, note.
  expectRoundTrips<UpdateWidgetArgs>({
      {R"({"id":"w","html":"<p>"})", R"({"id":"w","html":"<p>"})"},
      {R"({"note":"","refreshMs":500,"icon":{"kind":"sfSymbol","value":"cpu"},"html":"<p>","id":"w"})",
       R"({"id":"w","html":"<p>","icon":{"kind":"sfSymbol","value":"cpu"},"refreshMs":500,"note":""})"},
  });
  expectRoundTrips<SetWidgetIconArgs>(
      {{R"({"id":"w","icon":{"kind":"png","value":"iVBO"}})", R"({"id":"w","icon":{"kind":"png","value":"iVBO"}})"}});
  expectRoundTrips<ListVersionsResult>({
      {R"({"versions":[]})", R"({"versions":[]})"},
      {R"({"versions":[{"version":2,"htmlHash":"ab","updatedAt":1.5,"isCurrent":true}]})",
       R"({"versions":[{"version":2,"htmlHash":"ab","updatedAt":1.5,"isCurrent":true}]})"},
  });
  // A negative version is accepted as given; only its JSON kind is checked.
  expectRoundTrips<RevertWidgetArgs>({{R"({"id":"w","version":-2})", R"({"id":"w","version":-2})"}});
  expectRoundTrips<PublishWidgetResult>({{R"({"id":"5f0c","other":1})", R"({"id":"5f0c"})"}});

  expectFailures<SetWidgetIconArgs>({
      {R"({"id":"w"})", K::missingMember, ""},
      {R"({"id":"w","icon":null})", K::missingValue, "icon"},
  });
  // A version entry without isCurrent fails with the path of the entry, not of the missing member.
  expectFailures<ListVersionsResult>({
      {"{}", K::missingMember, ""},
      {R"({"versions":[{"version":2,"htmlHash":"ab","updatedAt":1.5}]})", K::missingMember, "versions[0]"},
  });
  expectFailures<RevertWidgetArgs>({
      {R"({"id":"w","version":"2"})", K::wrongKind, "version"},
      {R"({"id":"w"})", K::missingMember, ""},
  });
}

TEST(CatalogueRecords, Coding) {
  constexpr std::string_view kManifest = R"({"id":"w1","name":"CPU","refreshMs":1500,"htmlHash":"ab","version":1})";
  const std::string list = R"({"widgets":[)" + std::string(kManifest) + R"(],"activeWidgetId":"w1"})";
  // The null activeWidgetId is dropped on encode, while the full list text round-trips unchanged.
  expectRoundTrips<ListWidgetsResult>({
      {R"({"widgets":[]})", R"({"widgets":[]})"},
      {R"({"widgets":[],"activeWidgetId":null})", R"({"widgets":[]})"},
      {list, list},
  });
  expectFailures<ListWidgetsResult>({
      {R"({"activeWidgetId":"w1"})", K::missingMember, ""},
      {R"({"widgets":[{"id":"w1"}]})", K::missingMember, "widgets[0]"},
  });
  auto a = *decodeJSON<WidgetManifest>(kManifest);
  auto b = a;
  b.id = "w2";
  // Swapping the two manifests makes the results unequal.
  EXPECT_FALSE((ListWidgetsResult{{a, b}}) == (ListWidgetsResult{{b, a}}));

  expectRoundTrips<WidgetIDArgs>({{R"({"id":"w","name":"x"})", R"({"id":"w"})"}});
  expectFailures<WidgetIDArgs>({
      {"{}", K::missingMember, ""},
      {R"({"id":null})", K::missingValue, "id"},
      {R"({"id":3})", K::wrongKind, "id"},
  });
}

TEST(DataRecords, Coding) {
  // The data member accepts any JSON value, including a string, false and null, and writes it back
  // as read.
  expectRoundTrips<PushDataArgs>({
      {R"({"id":"w","data":{"cpu":[1,2.5]}})", R"({"id":"w","data":{"cpu":[1,2.5]}})"},
      {R"({"id":"w","data":"text"})", R"({"id":"w","data":"text"})"},
      {R"({"id":"w","data":false})", R"({"id":"w","data":false})"},
      {R"({"id":"w","data":null})", R"({"id":"w","data":null})"},
  });
  expectFailures<PushDataArgs>({{R"({"id":"w"})", K::missingMember, ""}});

  // Empty url and token strings are valid; only their presence is required.
  expectRoundTrips<DataEndpoint>({{R"({"url":"","token":""})", R"({"url":"","token":""})"}});
  expectFailures<DataEndpoint>({{R"({"url":"https://h:1/api/data/w"})", K::missingMember, ""}});
}

TEST(StatusRecords, Coding) {
  expectRoundTrips<ActiveWidget>({
      {R"({"version":4})", R"({"version":4})"},
      {R"({"id":"w","version":4,"birdIndex":0})", R"({"id":"w","version":4,"birdIndex":0})"},
  });
  // An integer member rejects 4.5 as corrupted data rather than as the wrong kind.
  expectFailures<ActiveWidget>({
      {"{}", K::missingMember, ""},
      {R"({"version":null})", K::missingValue, "version"},
      {R"({"version":"4"})", K::wrongKind, "version"},
      {R"({"version":4.5})", K::corruptedData, "version"},
  });
  // A present birdIndex of zero differs from an absent one.
  EXPECT_FALSE((ActiveWidget{std::nullopt, 1, 0}) == (ActiveWidget{std::nullopt, 1, std::nullopt}));

  expectRoundTrips<PairStatus>({
      {R"({"paired":false,"connected":false})", R"({"paired":false,"connected":false})"},
      {R"({"paired":true,"connected":false,"deviceName":"Desk","deviceKind":"tablet"})",
       R"({"paired":true,"connected":false,"deviceName":"Desk","deviceKind":"tablet"})"},
  });
  expectFailures<PairStatus>({
      {R"({"paired":"true","connected":false})", K::wrongKind, "paired"},
      {R"({"paired":1,"connected":false})", K::wrongKind, "paired"},
  });
  // An empty device name still counts as present, so it differs from omitting it.
  EXPECT_FALSE((PairStatus{true, true, ""}) == (PairStatus{true, true}));
}

}  // namespace
}  // namespace dovel

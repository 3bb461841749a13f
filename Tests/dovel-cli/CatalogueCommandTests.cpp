#include "CLITestFixture.hpp"

namespace dovel::test {
namespace {

using CatalogueTest = CLITest;

TEST_F(CatalogueTest, ListMarksTheActiveWidget) {
  EXPECT_RUN(run({"list"}), 0, "", "(no widgets)\n");
  auto a = hub.addWidget("Alpha");
  auto b = hub.addWidget("Beta", 3);
  auto c = hub.addWidget("Gamma");
  hub.activeWidgetId = b;
  EXPECT_RUN(run({"list"}), 0, "   " + a + "  v1  Alpha\n * " + b + "  v3  Beta\n   " + c + "  v1  Gamma\n", "");
}

TEST_F(CatalogueTest, ActiveAndDelete) {
  auto a = hub.addWidget("Alpha");
  auto b = hub.addWidget("Beta");
  EXPECT_RUN(run({"active", "BETA"}), 0, "", "now showing \"Beta\"\n");
  EXPECT_EQ(hub.activeWidgetId, b);
  EXPECT_RUN(run({"delete", a}), 0, "", "deleted \"Alpha\" (" + a + ")\n");
  ASSERT_EQ(hub.widgets.size(), 1u);

  hub.addWidget("beta");
  auto requests = hub.requests().size();
  EXPECT_RUN(run({"delete", "Beta"}), 1, "", "dovel: multiple widgets named 'Beta' — pass the id instead\n");
  EXPECT_RUN(run({"active", "nope"}), 1, "", "dovel: no widget matching 'nope' (try `dovel list`)\n");
  EXPECT_EQ(hub.requests().size(), requests + 2);  // only the two catalogue reads
  EXPECT_EQ(hub.widgets.size(), 2u);
}

TEST_F(CatalogueTest, Status) {
  EXPECT_RUN(run({"status"}), 0, "No iPhone paired.\n", "");
  hub.pairStatus = {.paired = true, .connected = false};
  EXPECT_RUN(run({"status"}), 0, "Paired: iPhone (not connected)\n", "");
  hub.pairStatus = {.paired = true, .connected = true, .deviceName = "Desk iPad", .deviceKind = "ipad"};
  EXPECT_RUN(run({"status"}), 0, "Paired: Desk iPad (connected)\n", "");
}

TEST_F(CatalogueTest, WrongToken) {
  env["DOVEL_TOKEN"] = "stale";
  const std::string unauthorized = "dovel: unauthorized (401) — wrong/expired write token; is the Dovel app running?\n";
  for (auto arguments : std::vector<std::vector<std::string>>{{"list"}, {"status"}, {"delete", "x"}}) {
    EXPECT_RUN(run(arguments), 1, "", unauthorized);
  }
}

}  // namespace
}  // namespace dovel::test

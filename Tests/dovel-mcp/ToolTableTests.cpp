/*
 * Checks the listing that toolTable() builds against a recorded tools/list fixture, first tool by
 * tool and then as one compact text, so any change to names, descriptions, schemas, member order
 * or number formatting shows up. It also pins the structural facts callers depend on: the tool
 * count, where certain tools sit, sub-schemas shared between tools, and the wording of widget id
 * parameters. A last check runs the whole listing through test::foreignPlatformWords and expects
 * it to find nothing.
 */
#include "dovel-mcp/ToolTable.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DovelKit/JSON/JSONWriter.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "support/PlatformWords.hpp"

namespace dovel {
namespace {

// Both sides go through the same writer, so comparing the resulting strings makes member order and
// number spelling count, not just the parsed values.
std::string compact(const boost::json::value& json) {
  JSONWriter writer;
  writeDOM(writer, json);
  return writer.take();
}

// The tools/list answer agents have always been sent, byte for byte.
std::string recordedToolList() {
  // Binary mode keeps the fixture's line endings exactly as stored, so the byte comparison sees
  // the file as it is on disk.
  std::ifstream file(DOVEL_MCP_FIXTURES "/tools-list.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto bytes = text.str();
  // Exactly one trailing newline is dropped, since compact output ends without one; a second
  // newline would stay and fail the comparison.
  if (bytes.ends_with('\n')) bytes.pop_back();
  return bytes;
}

TEST(ToolTable, SchemasAndDescriptionsAreTheRecordedBytes) {
  auto recorded = recordedToolList();
  ASSERT_FALSE(recorded.empty());
  auto expected = parseJSON(recorded);
  ASSERT_TRUE(expected && expected->is_array());
  auto tools = toolTable();
  ASSERT_EQ(tools.size(), expected->as_array().size());
  // Each tool is compared on its own first, with its name attached through SCOPED_TRACE, so a
  // failure points at one tool; the whole-text check below still catches differences in order or
  // extra members.
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const auto& want = expected->as_array()[i].as_object();
    const auto& have = tools[i].as_object();
    SCOPED_TRACE(std::string(want.at("name").as_string()));
    EXPECT_EQ(have.at("name"), want.at("name"));
    EXPECT_EQ(compact(have.at("description")), compact(want.at("description")));
    EXPECT_EQ(compact(have.at("inputSchema")), compact(want.at("inputSchema")));
  }
  EXPECT_TRUE(compact(tools) == recorded) << "the listing differs from the recorded bytes";
}

TEST(ToolTable, ShapeAgentsRelyOn) {
  auto tools = toolTable();
  ASSERT_EQ(tools.size(), 16u);
  EXPECT_EQ(tools[0].at("name").as_string(), "pair_status");
  EXPECT_EQ(tools[14].at("name").as_string(), "register_action");
  EXPECT_EQ(tools[15].at("name").as_string(), "get_widget_guide");
  // Tools 0, 7 and 15 take no arguments: their schemas must have empty properties and no required
  // list at all.
  for (int i : {0, 7, 15}) {
    const auto& schema = tools[i].at("inputSchema").as_object();
    EXPECT_TRUE(schema.at("properties").as_object().empty());
    EXPECT_FALSE(schema.contains("required"));
  }
  const auto& publish = tools[1].at("inputSchema").at("properties");
  // Shared parts must stay identical: publish's icon schema equals tool 3's, and the capability
  // schema inside publish's actions equals the one register_action takes.
  EXPECT_EQ(publish.at("icon"), tools[3].at("inputSchema").at("properties").at("icon"));
  EXPECT_EQ(publish.at("actions").at("items").at("properties").at("capability"),
            tools[14].at("inputSchema").at("properties").at("capability"));
  // With no type given, the data property's schema accepts any JSON value.
  EXPECT_FALSE(tools[9].at("inputSchema").at("properties").at("data").as_object().contains("type"));

  // Wherever a tool takes a widget's id, it says which: the one list_widgets gives, not the name.
  int ids = 0;
  for (const auto& tool : tools) {
    const auto& properties = tool.at("inputSchema").at("properties").as_object();
    for (std::string_view name : {"id", "widgetId"}) {
      const auto* property = properties.if_contains(name);
      if (!property) continue;
      ++ids;
      const auto* description = property->as_object().if_contains("description");
      EXPECT_TRUE(description &&
                  std::string(description->as_string()).find("as list_widgets gives it") != std::string::npos)
          << tool.at("name") << " " << name;
    }
  }
  // The count covers both property names across all tools, so adding or removing an id-taking tool
  // has to change this number.
  EXPECT_EQ(ids, 12);
}

TEST(ToolTable, DescriptionsSpeakOfThisComputerAndItsDesktop) {
  EXPECT_EQ(test::foreignPlatformWords(compact(toolTable())), std::vector<std::string>{});
}

}  // namespace
}  // namespace dovel

// The tools page's decisions: the tab it opens on, and the controller
// calls that make the agents' files and the link follow a chosen tab.
#include <gtest/gtest.h>

#include "Dovel/Tools/ToolsSelection.hpp"

namespace dovel {
namespace {

using Status = MCPRegistrationStatus;
using Link = CLIInstallState;

// Menu order is claude-code then codex; that order sets the tab order and decides which agent wins
// when both are registered.
const std::vector<AgentInfo> agents{{"claude-code", "Claude Code"}, {"codex", "Codex"}};

// Builds the calls the tests expect: an agent target with install true to register and false to
// unregister.
ToolCall registerAgent(const char* id) { return {.target = ToolCall::Target::agent, .agentId = id, .install = true}; }
ToolCall unregisterAgent(const char* id) {
  return {.target = ToolCall::Target::agent, .agentId = id, .install = false};
}
// The link call names no agent.
ToolCall link(bool install) { return {.target = ToolCall::Target::commandLink, .install = install}; }

// "none" and "cli" always come first, even with no agents; an id that is not among the agents is
// titled with the id itself.
TEST(ToolsSelection, TheTabsAreTheLibraryTheCommandLineThenEachAgentInMenuOrder) {
  EXPECT_EQ(toolsTabIds(agents), (std::vector<std::string>{"none", "cli", "claude-code", "codex"}));
  EXPECT_EQ(toolsTabIds({}), (std::vector<std::string>{"none", "cli"}));
  std::vector<std::string> titles;
  for (const auto& id : toolsTabIds(agents)) titles.push_back(toolsTabTitle(id, agents));
  EXPECT_EQ(titles, (std::vector<std::string>{"Library", "CLI", "Claude Code", "Codex"}));
  EXPECT_EQ(toolsTabTitle("cursor", agents), "cursor");
}

// Only the installed status counts: needsUpdate is passed over, an installed link gives "cli", and
// a link that differs counts as no link.
TEST(ToolsSelection, ThePageOpensOnTheFirstCurrentAgentElseAnInstalledLinkElseTheLibrary) {
  struct Case {
    const char* name;
    std::map<std::string, Status> statuses;
    Link link;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing installed", {}, Link::notInstalled, "none"},
      {"statuses all not installed",
       {{"claude-code", Status::notInstalled}, {"codex", Status::notInstalled}},
       Link::notInstalled,
       "none"},
      {"only the link", {}, Link::installed, "cli"},
      {"a link leading elsewhere is not ours", {}, Link::differs, "none"},
      {"both agents: the first in menu order",
       {{"claude-code", Status::installed}, {"codex", Status::installed}},
       Link::installed,
       "claude-code"},
      {"an outdated agent is passed over",
       {{"claude-code", Status::needsUpdate}, {"codex", Status::installed}},
       Link::notInstalled,
       "codex"},
      {"only outdated agents", {{"claude-code", Status::needsUpdate}}, Link::installed, "cli"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initialToolsSelection({.agents = agents, .statuses = c.statuses, .cliInstall = c.link}), c.expected)
        << c.name;
  }
}

// The expected calls hold agents in menu order, then the link. The chosen agent is registered
// unless it is already installed; another agent is unregistered only when installed, while
// outdated or missing statuses are left alone. The cli tab writes the link unless it is already
// installed, and other tabs remove only an installed link.
TEST(ToolsSelection, AChosenTabWritesOnlyWhatDiffersFromIt) {
  struct Case {
    const char* name;
    const char* selection;
    std::map<std::string, Status> statuses;
    Link link;
    std::vector<ToolCall> expected;
  };
  const Case cases[] = {
      {"library on a first run", "none", {}, Link::notInstalled, {}},
      {"library over unregistered agents",
       "none",
       {{"claude-code", Status::notInstalled}, {"codex", Status::notInstalled}},
       Link::notInstalled,
       {}},
      {"library removes current entries and our link",
       "none",
       {{"claude-code", Status::installed}, {"codex", Status::installed}},
       Link::installed,
       {unregisterAgent("claude-code"), unregisterAgent("codex"), link(false)}},
      {"library keeps outdated entries and a foreign link",
       "none",
       {{"claude-code", Status::needsUpdate}, {"codex", Status::needsUpdate}},
       Link::differs,
       {}},
      {"command line makes the link", "cli", {}, Link::notInstalled, {link(true)}},
      {"command line replaces a foreign link", "cli", {}, Link::differs, {link(true)}},
      {"command line already installed", "cli", {{"claude-code", Status::notInstalled}}, Link::installed, {}},
      {"command line removes a current agent, keeps an outdated one",
       "cli",
       {{"claude-code", Status::installed}, {"codex", Status::needsUpdate}},
       Link::notInstalled,
       {unregisterAgent("claude-code"), link(true)}},
      {"agent already current",
       "claude-code",
       {{"claude-code", Status::installed}, {"codex", Status::notInstalled}},
       Link::notInstalled,
       {}},
      {"agent with both registered removes the other",
       "claude-code",
       {{"claude-code", Status::installed}, {"codex", Status::installed}},
       Link::notInstalled,
       {unregisterAgent("codex")}},
      {"switching agents removes the first and our link",
       "codex",
       {{"claude-code", Status::installed}, {"codex", Status::notInstalled}},
       Link::installed,
       {unregisterAgent("claude-code"), registerAgent("codex"), link(false)}},
      {"an outdated chosen agent is rewritten, an outdated other kept",
       "claude-code",
       {{"claude-code", Status::needsUpdate}, {"codex", Status::needsUpdate}},
       Link::differs,
       {registerAgent("claude-code")}},
      {"no statuses yet: only the chosen agent is written", "codex", {}, Link::notInstalled, {registerAgent("codex")}},
      {"a missing status for the other agent writes nothing for it",
       "claude-code",
       {{"claude-code", Status::installed}},
       Link::notInstalled,
       {}},
  };
  for (const auto& c : cases) {
    const ToolsState state{.agents = agents, .statuses = c.statuses, .cliInstall = c.link};
    EXPECT_EQ(toolCallsFor(c.selection, state), c.expected) << c.name;
  }
}

// Both agents installed makes initialToolsSelection choose claude-code, the first in menu order,
// so toolCallsFor only removes codex.
TEST(ToolsSelection, OpeningWithBothAgentsRegisteredKeepsTheFirstAndRemovesTheOther) {
  const ToolsState state{.agents = agents,
                         .statuses = {{"claude-code", Status::installed}, {"codex", Status::installed}},
                         .cliInstall = Link::notInstalled};
  const auto selection = initialToolsSelection(state);
  EXPECT_EQ(toolCallsFor(selection, state), std::vector<ToolCall>{unregisterAgent("codex")});
}

}  // namespace
}  // namespace dovel

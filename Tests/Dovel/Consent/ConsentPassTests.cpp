// The consent decision of one refresh pass, as a table of situations.
#include <gtest/gtest.h>

#include "Dovel/Consent/ConsentPass.hpp"

namespace dovel {
namespace {

// launch builds an action whose capability launches an app, and command builds one whose
// capability runs a raw command. The table relies on this split: auto-consent grants widgets with
// only the first kind and leaves any widget with the second to the sheet.
ActionDefinition launch(const std::string& id) {
  return {.actionId = id, .capability = WidgetCapability::launchApp("Notes")};
}
ActionDefinition command(const std::string& id) {
  return {.actionId = id, .capability = WidgetCapability::rawCommand("ls")};
}

// Two plain widgets A and B, then C whose actions include a raw command.
const WaitingWidget a{"A", "Alpha", {launch("z"), launch("b")}};
const WaitingWidget b{"B", "Beta", {launch("x")}};
const WaitingWidget c{"C", "Gamma", {launch("y"), command("run")}};

// Builds the request the sheet is expected to hold, with actions sorted through sortedByActionId,
// so expected pending values compare equal to what decideConsent makes. For A, whose actions are
// listed as z then b, the request lists b then z.
ConsentRequest request(const WaitingWidget& widget) {
  return {widget.widgetId, widget.name, sortedByActionId(widget.actions)};
}

// One row of the table. grant lists the widget ids expected to be granted, in order. pending is
// the widget id of the request left open, or nullopt when none is.
struct Case {
  const char* name;
  ConsentPassInput input;
  std::vector<std::string> grant;
  std::optional<std::string> pending;  // the request's widget, if any
};

// gtest finds this PrintTo through argument lookup, so a failing row is printed by its name rather
// than as raw bytes.
void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class ConsentPassTable : public ::testing::TestWithParam<Case> {};

// Only ids are compared here: the grants are reduced to their widget ids in order, and the open
// request to its widget id. Full request contents are checked in the two tests below the table.
TEST_P(ConsentPassTable, DecidesGrantsAndTheOneOpenRequest) {
  const auto& row = GetParam();
  const auto outcome = decideConsent(row.input);
  std::vector<std::string> granted;
  for (const auto& widget : outcome.grant) granted.push_back(widget.widgetId);
  EXPECT_EQ(granted, row.grant);
  // ASSERT rather than EXPECT, so a missing request stops the test before the dereference on the
  // next lines.
  ASSERT_EQ(outcome.pending.has_value(), row.pending.has_value());
  if (row.pending) {
    EXPECT_EQ(outcome.pending->widgetId, *row.pending);
  }
}

// The rows pin these rules. Without auto-consent, the first waiting widget that is not dismissed
// is asked. An open request stays while its widget waits, even when an earlier widget also waits;
// with waiting A, B and a request for B, B is kept. With auto-consent, every widget without a raw
// command is granted even if put off, and a raw-command widget is asked only if it is not
// dismissed.
INSTANTIATE_TEST_SUITE_P(
    Passes, ConsentPassTable,
    ::testing::Values(
        Case{"nothing waits", {}, {}, std::nullopt},
        Case{"the first waiting widget is asked about", {.waiting = {a, b}}, {}, "A"},
        Case{"after not now on A, B is asked", {.waiting = {a, b}, .dismissed = {"A"}}, {}, "B"},
        Case{"with both put off nobody is asked", {.waiting = {a, b}, .dismissed = {"A", "B"}}, {}, std::nullopt},
        Case{"an open request stays while its widget waits", {.waiting = {a, b}, .pending = request(b)}, {}, "B"},
        Case{"an open request for a widget no longer waiting is withdrawn, the next asked",
             {.waiting = {b}, .pending = request(a)},
             {},
             "B"},
        Case{"a withdrawn request with nothing else waiting leaves none", {.pending = request(a)}, {}, std::nullopt},
        Case{"auto-consent grants every plain widget in order and withdraws the request",
             {.waiting = {a, b}, .autoConsent = true, .pending = request(a)},
             {"A", "B"},
             std::nullopt},
        Case{"auto-consent grants put-off widgets too",
             {.waiting = {a}, .autoConsent = true, .dismissed = {"A"}},
             {"A"},
             std::nullopt},
        Case{"auto-consent leaves a raw command to the sheet", {.waiting = {a, c}, .autoConsent = true}, {"A"}, "C"},
        Case{"auto-consent keeps an open raw-command request",
             {.waiting = {c, b}, .autoConsent = true, .pending = request(c)},
             {"B"},
             "C"},
        Case{"a put-off raw-command widget is not asked under auto-consent either",
             {.waiting = {c}, .autoConsent = true, .dismissed = {"C"}},
             {},
             std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so every other
      // character becomes '_'. For example, "nothing waits" becomes "nothing_waits". The cast to
      // unsigned char keeps isalnum defined for bytes above 127.
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A widget's actions replaced while its request is open (a register_action
// or a publish): the sheet must show, and "Allow" grant, the new ones.
TEST(ConsentPass, AnOpenRequestFollowsItsWidgetsActionsAndAGrantCarriesTheActionsItSaw) {
  // The open request still holds A's old launch actions. The outcome must carry A's current raw
  // command, because the request is rebuilt from the waiting widget and not kept as it was.
  const WaitingWidget replaced{"A", "Alpha", {command("run")}};
  auto outcome = decideConsent({.waiting = {replaced, b}, .pending = request(a)});
  EXPECT_EQ(outcome.pending, request(replaced)) << "the raw command is shown, not the launch the sheet first had";

  // Both the name and the action list follow the waiting widget: "Alpha" becomes "Alpha 2", and
  // the list shrinks from two actions to one.
  const WaitingWidget renamedAndTrimmed{"A", "Alpha 2", {launch("b")}};
  outcome = decideConsent({.waiting = {renamedAndTrimmed}, .pending = request(a)});
  EXPECT_EQ(outcome.pending, request(renamedAndTrimmed));

  // The grant holds A's actions in the order the widget lists them, z then b, and not sorted. This
  // is exactly what was read in this pass, so the grant can be checked against the store's current
  // actions.
  outcome = decideConsent({.waiting = {a, c}, .autoConsent = true});
  ASSERT_EQ(outcome.grant.size(), 1u);
  EXPECT_EQ(outcome.grant[0], (ConsentGrant{"A", a.actions})) << "the store refuses it once A's actions differ";
}

// A lists its actions as z then b. The request copies the name and sorts the actions to b, z.
TEST(ConsentPass, ARequestCarriesTheNameAndTheActionsSortedById) {
  const auto outcome = decideConsent({.waiting = {a}});
  ASSERT_TRUE(outcome.pending);
  EXPECT_EQ(outcome.pending->name, "Alpha");
  ASSERT_EQ(outcome.pending->actions.size(), 2u);
  EXPECT_EQ(outcome.pending->actions[0].actionId, "b");
  EXPECT_EQ(outcome.pending->actions[1].actionId, "z");
}

}  // namespace
}  // namespace dovel

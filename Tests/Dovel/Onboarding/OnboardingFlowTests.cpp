#include "Dovel/Onboarding/OnboardingFlow.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Dovel/ManualRuntime.hpp"

namespace dovel {
namespace {

using std::chrono::milliseconds;
using test::ManualRuntime;

// A flow driven by a script of words, over a runtime moved by hand and a
// permission check that answers only when the script says so. Every call
// the flow makes is written down, in order.
class ScriptedFlow {
 public:
  ScriptedFlow()
      : flow_({.requestAuthorization =
                   [this](std::function<void(bool)> answer) {
                     calls.push_back("ask");
                     pending_ = std::move(answer);
                   },
               .startServer = [this] { calls.push_back("startServer"); },
               .readPairedCount =
                   [this](std::function<void(int)> answer) {
                     if (holdReads_) {
                       pendingRead_ = std::move(answer);
                     } else {
                       answer(count_);
                     }
                   },
               .openLocalNetworkSettings = [this] { calls.push_back("openSettings"); },
               .complete = [this] { calls.push_back("complete"); }},
              runtime) {}

  // Words: appear:N (pages shown with N devices), primary, back, grant,
  // deny (answer the pending check), active, pair, forget (one device more
  // or less), settle (a page change's time), wait:MS, tab:ID (the tools
  // page's choice). The fresh read of the devices answers at once with the
  // count, unless `hold` made it wait for `read`; load:N is the list
  // catching up with N devices stored before.
  void play(const std::string& script) {
    std::istringstream words(script);
    for (std::string word; words >> word;) {
      const auto colon = word.find(':');
      const std::string verb = word.substr(0, colon);
      const std::string argument = colon == std::string::npos ? "" : word.substr(colon + 1);
      const int number = verb == "appear" || verb == "wait" || verb == "load" ? std::stoi(argument) : 0;
      if (verb == "appear" || verb == "load") {
        count_ = number;
        flow_.pairedCountChanged(count_);
      } else if (verb == "hold") {
        holdReads_ = true;
      } else if (verb == "read") {
        ASSERT_TRUE(pendingRead_) << "no read is waiting for 'read'";
        std::exchange(pendingRead_, {})(count_);
      } else if (verb == "primary") {
        flow_.advance();
      } else if (verb == "back") {
        flow_.goBack();
      } else if (verb == "grant" || verb == "deny") {
        ASSERT_TRUE(pending_) << "no check is waiting for '" << word << "'";
        auto answer = std::exchange(pending_, {});
        answer(verb == "grant");
      } else if (verb == "active") {
        flow_.becameActive();
      } else if (verb == "pair" || verb == "forget") {
        count_ += verb == "pair" ? 1 : -1;
        flow_.pairedCountChanged(count_);
      } else if (verb == "settle") {
        runtime.advance(OnboardingFlow::transitionTime);
      } else if (verb == "wait") {
        runtime.advance(milliseconds(number));
      } else if (verb == "tab") {
        flow_.setToolsSelection(argument);
      } else {
        FAIL() << "unknown word " << word;
      }
    }
  }

  [[nodiscard]] std::string callList() const {
    std::string joined;
    for (const auto& call : calls) joined += (joined.empty() ? "" : " ") + call;
    return joined;
  }

  OnboardingFlow& flow() { return flow_; }

  ManualRuntime runtime;
  std::vector<std::string> calls;

 private:
  std::function<void(bool)> pending_;
  bool holdReads_ = false;
  std::function<void(int)> pendingRead_;
  int count_ = 0;
  OnboardingFlow flow_;
};

struct Case {
  const char* script;
  OnboardingStep step;
  const char* label;
  const char* calls;
  bool showPaired = false;
};

constexpr auto welcome = OnboardingStep::welcome;
constexpr auto pair = OnboardingStep::pair;
constexpr auto tools = OnboardingStep::tools;

TEST(OnboardingFlow, StepsFollowTheButtonsTheCheckAndTheDevices) {
  const std::vector<Case> cases = {
      {"appear:0", welcome, "Get started", ""},
      {"appear:0 primary grant", pair, "Continue", "ask startServer"},
      {"appear:0 primary deny", welcome, "Open Settings", "ask"},
      {"appear:0 primary deny primary", welcome, "Open Settings", "ask openSettings"},
      {"appear:0 primary deny active grant", pair, "Continue", "ask ask startServer"},
      {"appear:0 primary deny active deny", welcome, "Open Settings", "ask ask"},
      {"appear:0 active", welcome, "Get started", ""},
      // While a check runs, a second press starts none.
      {"appear:0 primary primary grant", pair, "Continue", "ask startServer"},
      {"appear:0 primary deny active active grant", pair, "Continue", "ask ask startServer"},
      // No device on the pairing page: the button does nothing.
      {"appear:0 primary grant settle primary", pair, "Continue", "ask startServer"},
      // During a page change neither button does anything.
      {"appear:1 primary grant primary", pair, "Continue", "ask startServer"},
      {"appear:1 primary grant back", pair, "Continue", "ask startServer"},
      {"appear:1 primary grant settle primary", tools, "Install", "ask startServer"},
      {"appear:0 primary grant settle back", welcome, "Get started", "ask startServer"},
      {"appear:0 back", welcome, "Get started", ""},
      // A device pairing on the pairing page: success, then on by itself 2.4 s later.
      {"appear:0 primary grant settle pair", pair, "Continue", "ask startServer", true},
      {"appear:0 primary grant settle pair wait:2399", pair, "Continue", "ask startServer", true},
      {"appear:0 primary grant settle pair wait:2400", tools, "Install", "ask startServer", true},
      // A press during the wait moves on at once; the wait never fires again.
      {"appear:0 primary grant settle pair primary settle wait:5000", tools, "Install", "ask startServer", true},
      // After success the page is left only forwards.
      {"appear:0 primary grant settle pair back", pair, "Continue", "ask startServer", true},
      // A device paired before the pairing page, or before the pages showed: no success.
      {"appear:0 pair primary grant settle wait:5000", pair, "Continue", "ask startServer"},
      {"appear:1 primary grant settle wait:5000", pair, "Continue", "ask startServer"},
      // Pairings stored before onboarding reach the list only once the hub runs: still no success.
      {"hold appear:0 primary grant settle load:1 read wait:5000", pair, "Continue", "ask startServer"},
      {"hold appear:0 primary grant settle load:1 read pair", pair, "Continue", "ask startServer", true},
      // Nothing counts as new before the read has answered.
      {"hold appear:0 primary grant settle pair", pair, "Continue", "ask startServer"},
      // Back to the baseline only: nothing.
      {"appear:1 primary grant settle forget pair", pair, "Continue", "ask startServer"},
      {"appear:1 primary grant settle forget pair pair", pair, "Continue", "ask startServer", true},
      // The last page names its button by the tab and only completes.
      {"appear:1 primary grant settle primary settle tab:none", tools, "Finish", "ask startServer"},
      {"appear:1 primary grant settle primary settle tab:codex primary", tools, "Install", "ask startServer complete"},
  };
  for (const auto& c : cases) {
    ScriptedFlow scripted;
    scripted.play(c.script);
    const auto& flow = scripted.flow();
    EXPECT_EQ(flow.step(), c.step) << c.script;
    EXPECT_EQ(flow.primaryLabel(), c.label) << c.script;
    EXPECT_EQ(scripted.callList(), c.calls) << c.script;
    EXPECT_EQ(flow.showPaired(), c.showPaired) << c.script;
    EXPECT_EQ(flow.primaryTint(),
              c.showPaired && c.step == pair ? OnboardingFlow::Tint::green : OnboardingFlow::Tint::accent)
        << c.script;
  }
}

TEST(OnboardingFlow, TheFooterFollowsTheStepAndTheDevices) {
  ScriptedFlow scripted;
  auto& flow = scripted.flow();
  scripted.play("appear:0");
  EXPECT_FALSE(flow.backAvailable());
  EXPECT_FALSE(flow.showsWebsiteLink());
  EXPECT_TRUE(flow.primaryEnabled());

  scripted.play("primary");
  EXPECT_TRUE(flow.checking());
  EXPECT_FALSE(flow.primaryEnabled()) << "disabled while the check runs";

  scripted.play("grant");
  EXPECT_TRUE(flow.forward());
  EXPECT_TRUE(flow.transitioning());
  EXPECT_TRUE(flow.backAvailable());
  EXPECT_TRUE(flow.showsWebsiteLink());
  EXPECT_FALSE(flow.primaryEnabled()) << "no device yet";

  scripted.play("settle");
  EXPECT_FALSE(flow.transitioning());
  scripted.play("pair");
  EXPECT_TRUE(flow.primaryEnabled());
  EXPECT_FALSE(flow.backAvailable());
  EXPECT_FALSE(flow.showsWebsiteLink());
  scripted.play("pair");
  EXPECT_EQ(scripted.runtime.pendingDelays(), std::vector<milliseconds>{OnboardingFlow::autoAdvanceDelay})
      << "a second device starts no second wait";

  scripted.play("wait:2400");
  EXPECT_EQ(flow.step(), tools);
  EXPECT_FALSE(flow.backAvailable());
  scripted.play("back settle");
  EXPECT_EQ(flow.step(), tools);
  EXPECT_EQ(flow.pairedBaseline(), 0);
}

TEST(OnboardingFlow, AnAnswerOrTimerAfterTheFlowIsGoneDoesNothing) {
  ManualRuntime runtime;
  std::function<void(bool)> late;
  int started = 0;
  {
    OnboardingFlow flow({.requestAuthorization = [&](std::function<void(bool)> answer) { late = std::move(answer); },
                         .startServer = [&] { ++started; }},
                        runtime);
    flow.pairedCountChanged(1);
    flow.advance();
  }
  late(true);
  runtime.advance(milliseconds(5000));
  EXPECT_EQ(started, 0);
  EXPECT_TRUE(runtime.pendingDelays().empty());
}

}  // namespace
}  // namespace dovel

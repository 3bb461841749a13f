/*
 * Checks the onboarding texts and the pairing-success rule. houseText maps a step and its flags to
 * a text and two further flags, and houseTitle picks a heading by step and paired state.
 * emphasisMarkup turns **pairs** into bold while escaping HTML. PairingSuccess reports, once only,
 * a rise in the device count above the first baseline.
 */
#include "Dovel/Onboarding/OnboardingTexts.hpp"

#include <gtest/gtest.h>

#include "Dovel/Pairing/PairingSuccess.hpp"

namespace dovel {
namespace {

constexpr auto welcome = OnboardingStep::welcome;
constexpr auto pair = OnboardingStep::pair;

TEST(OnboardingTexts, ThePairingTextDependsOnlyOnTheFlagsAndSuccessWins) {
  const std::string scan = "Open the **Dovel** app on your iPhone or iPad to scan.";
  const std::string noNetwork = "Connect your computer to Wi-Fi or Ethernet to pair.";
  const std::string hotspot =
      "Your device can't reach this computer over a hotspot. Share a network **from** this computer "
      "(your desktop's network settings), then join it on the device.";
  struct Case {
    HouseState state;
    HouseText expected;
  };
  // On the pairing page the host decides first: without hostAvailable the no-network text shows,
  // even when tethered. With a host, tethering gives the hotspot text with the first flag set.
  // showPaired gives an empty text with the last flag set, ahead of the network checks. The tools
  // step gives a default-constructed text.
  for (const auto& [state, expected] : std::vector<Case>{
           {{.step = welcome},
            {"Dovel finds your iPhone or iPad over your own **local network**. Nothing leaves your desk."}},
           {{.step = welcome, .netDenied = true, .hostAvailable = true},
            {"Dovel can't reach your device without **local network** access. "
             "Turn it on in your desktop's network settings to continue."}},
           {{.step = pair}, {noNetwork}},
           {{.step = pair, .tethered = true}, {noNetwork}},
           {{.step = pair, .hostAvailable = true, .tethered = true}, {hotspot, true}},
           {{.step = pair, .hostAvailable = true}, {scan, false, false}},
           {{.step = pair, .showPaired = true}, {"", false, true}},
           {{.step = OnboardingStep::tools, .hostAvailable = true}, {}},
       }) {
    EXPECT_EQ(houseText(state), expected) << expected.text;
  }
  EXPECT_EQ(houseTitle(welcome, false), "Welcome to Dovel");
  EXPECT_EQ(houseTitle(pair, false), "Pair your iPhone or iPad");
  EXPECT_EQ(houseTitle(pair, true), "Device paired");
}

TEST(OnboardingTexts, EmphasisBecomesBoldAndEverythingElseStaysText) {
  EXPECT_EQ(emphasisMarkup("Open the **Dovel** app"), "Open the <b>Dovel</b> app");
  // Markup characters in the input are escaped, so only ** ever produces tags.
  EXPECT_EQ(emphasisMarkup("a <b> & c > d"), "a &lt;b&gt; &amp; c &gt; d");
  EXPECT_EQ(emphasisMarkup("**open"), "<b>open</b>") << "an unclosed pair ends at the end";
  EXPECT_EQ(emphasisMarkup("one * star"), "one * star");
}

TEST(PairingSuccess, OnlyARiseAboveTheFirstBaselineCountsAndOnlyOnce) {
  struct Case {
    const char* name;
    std::vector<int> counts;  // after the view appeared with two devices
    std::vector<bool> began;
  };
  for (const auto& c : std::vector<Case>{
           {"a third device", {3}, {true}},
           {"one forgotten, another paired: back at the baseline", {1, 2}, {false, false}},
           {"two in quick succession: success once", {3, 4, 1, 5}, {true, false, false, false}},
       }) {
    PairingSuccess success;
    // The first appeared call sets the baseline to 2, and every count in the table is judged
    // against it.
    success.appeared(2);
    success.appeared(0);  // read again: the first baseline stays
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      EXPECT_EQ(success.countChanged(c.counts[i]), c.began[i]) << c.name << " #" << i;
    }
    EXPECT_EQ(success.baseline(), 2) << c.name;
  }
  PairingSuccess unseen;
  EXPECT_FALSE(unseen.countChanged(5)) << "no baseline yet";
  PairingSuccess gated;
  gated.appeared(0);
  // A change passed with false is not counted, although 1 is above the baseline 0. The later rise
  // to 2 still succeeds.
  EXPECT_FALSE(gated.countChanged(1, false));
  EXPECT_TRUE(gated.countChanged(2));
  EXPECT_TRUE(gated.succeeded());
}

}  // namespace
}  // namespace dovel

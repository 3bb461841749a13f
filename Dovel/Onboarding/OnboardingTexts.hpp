#pragma once

#include <string>

#include "Dovel/Onboarding/OnboardingFlow.hpp"

namespace dovel {

// The explanatory text under the birdhouse of the first two pages. Words
// between double asterisks are shown in bold.
struct HouseText {
  std::string text;      // empty: the slot stays, blank
  bool caption = false;  // the smaller caption style, else callout
  bool narrow = true;    // at most 300 points wide, else its natural width

  friend bool operator==(const HouseText&, const HouseText&) = default;
};

// What the house content reads besides the flow: the controller's network flags.
struct HouseState {
  OnboardingStep step = OnboardingStep::welcome;
  bool netDenied = false;
  bool showPaired = false;
  bool hostAvailable = false;
  bool tethered = false;
};

// "Welcome to Dovel", "Pair your iPhone or iPad" or "Device paired".
std::string houseTitle(OnboardingStep step, bool showPaired);

// The text for the state: the denied or normal welcome, then on the
// pairing page nothing after success, the no-network hint, the hotspot
// advice (caption) or the scan instruction (natural width).
HouseText houseText(const HouseState& state);

// The text with each **pair** in bold, as styled text; everything else
// is escaped, so the result shows exactly the words given.
std::string emphasisMarkup(const std::string& text);

}  // namespace dovel

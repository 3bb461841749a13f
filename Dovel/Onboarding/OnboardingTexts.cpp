/*
 * Turns the flow's step and the network flags into the house's title and text, and converts
 * **-marked words into escaped bold markup for the view. Within each step, the branches are tried
 * in a fixed order, and the first one that applies gives the text.
 */
#include "Dovel/Onboarding/OnboardingTexts.hpp"

namespace dovel {

std::string houseTitle(OnboardingStep step, bool showPaired) {
  switch (step) {
    case OnboardingStep::welcome:
      return "Welcome to Dovel";
    case OnboardingStep::pair:
      return showPaired ? "Device paired" : "Pair your iPhone or iPad";
    case OnboardingStep::tools:
      return {};
  }
  return {};
}

HouseText houseText(const HouseState& state) {
  switch (state.step) {
    case OnboardingStep::welcome:
      // On the welcome page, the refusal decides the text; the host flags are not read there.
      if (state.netDenied) {
        return {.text =
                    "Dovel can't reach your device without **local network** access. "
                    "Turn it on in your desktop's network settings to continue."};
      }
      return {.text = "Dovel finds your iPhone or iPad over your own **local network**. Nothing leaves your desk."};
    case OnboardingStep::pair:
      // The order is success, then no host, then tethered, then the scan instruction, so for
      // example a tethered host already paired shows nothing.
      if (state.showPaired) return {};
      if (!state.hostAvailable) return {.text = "Connect your computer to Wi-Fi or Ethernet to pair."};
      if (state.tethered) {
        return {.text =
                    "Your device can't reach this computer over a hotspot. Share a network **from** this computer "
                    "(your desktop's network settings), then join it on the device.",
                .caption = true};
      }
      return {.text = "Open the **Dovel** app on your iPhone or iPad to scan.", .narrow = false};
    case OnboardingStep::tools:
      return {};
  }
  return {};
}

std::string emphasisMarkup(const std::string& text) {
  std::string out;
  bool bold = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Only a double asterisk toggles bold, and i is bumped past its second star; a lone '*' is
    // copied as it is.
    if (c == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      out += bold ? "</b>" : "<b>";
      bold = !bold;
      ++i;
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  // An unclosed pair is closed at the end, so "a **b" becomes "a <b>b</b>".
  if (bold) out += "</b>";
  return out;
}

}  // namespace dovel

#pragma once

// Shows a built-in widget document in headless Chromium the way a viewer
// would: the layout regions and style kit (viewer-stand-in.css), the dark
// theme script with the default device tint, and a window.DOVEL that delivers
// the given payloads and records pulses, triggers and script errors
// (viewer-stand-in.js). Chromium's virtual clock drives the widget's timers,
// so a run that covers seconds of widget time takes no such wall time.

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "DovelKit/Theme/DovelPalette.hpp"
#include "support/CLIProcess.hpp"

namespace dovel::test {

// A device's canvas in one orientation, with the insets its viewer reports.
struct Screen {
  const char* name;
  int width = 0;
  int height = 0;
  int insetTop = 0, insetRight = 0, insetBottom = 0, insetLeft = 0;
  int cornerRadius = 0;

  [[nodiscard]] bool landscape() const { return width > height; }
};

// A phone with a notch, and a tablet whose only top inset is the status bar.
inline constexpr Screen kPhonePortrait{"PhonePortrait", 390, 844, 59, 0, 34, 0, 55};
inline constexpr Screen kPhoneLandscape{"PhoneLandscape", 844, 390, 0, 59, 21, 59, 55};
inline constexpr Screen kTabletPortrait{"TabletPortrait", 820, 1180, 24, 0, 20, 0, 18};
inline constexpr Screen kTabletLandscape{"TabletLandscape", 1180, 820, 24, 0, 20, 0, 18};

struct HarnessSetup {
  Screen screen = kPhonePortrait;
  std::string payloadsJSON = "[]";  // delivered through onData in turn
  std::vector<std::string> taps;    // CSS selectors; each click hits every match
  int virtualMs = 3000;             // widget time the run covers
};

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::optional<std::filesystem::path> chromiumProgram() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

class WidgetHarness {
 public:
  explicit WidgetHarness(std::filesystem::path chromium) : chromium_(std::move(chromium)) {}

  // The dumped DOM's report: {errors, pulses, triggers, ready, snapshots, misplaced, tapped, done}.
  // With `png`, the same run also leaves a screenshot of the end state there.
  boost::json::object report(const std::string& resource, const HarnessSetup& setup,
                             const std::optional<std::filesystem::path>& png = std::nullopt) {
    std::vector<std::string> mode{"--dump-dom"};
    if (png) {
      std::filesystem::create_directories(png->parent_path());
      std::filesystem::remove(*png);
      mode.push_back("--screenshot=" + png->string());
    }
    auto result = run(resource, setup, mode);
    const std::string open = "<script type=\"application/json\" id=\"dovel-harness-report\">";
    auto start = result.out.find(open);
    auto end = result.out.find("</script>", start);
    if (start == std::string::npos || end == std::string::npos) {
      return {{"harness", "no report; chromium said: " + result.err.substr(0, 2000)}};
    }
    start += open.size();
    return boost::json::parse(result.out.substr(start, end - start)).as_object();
  }

 private:
  CLIResult run(const std::string& resource, const HarnessSetup& setup, const std::vector<std::string>& mode) {
    auto file = home_.work() / (resource + ".html");
    std::ofstream(file, std::ios::binary) << page(resource, setup);
    std::vector<std::string> arguments{
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--hide-scrollbars",
        "--user-data-dir=" + (home_.root() / ("profile-" + std::to_string(runs_++))).string(),
        "--window-size=" + std::to_string(setup.screen.width) + "," + std::to_string(setup.screen.height),
        "--virtual-time-budget=" + std::to_string(setup.virtualMs)};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    arguments.push_back("file://" + file.string());
    CLIProcess chromium(arguments, home_.environment(), home_.work(), false, chromium_);
    return chromium.finish();
  }

  // The document with the viewer's injections at the start of its head.
  std::string page(const std::string& resource, const HarnessSetup& setup) const {
    const std::filesystem::path harness = DOVEL_WIDGET_HARNESS_DIR;
    auto html = readText(std::filesystem::path(DOVEL_BUILTIN_WIDGETS_DIR) / (resource + ".html"));
    boost::json::array taps;
    for (const auto& selector : setup.taps) taps.emplace_back(selector);
    const auto& screen = setup.screen;
    boost::json::object config{{"orientation", screen.landscape() ? "landscape" : "portrait"},
                               {"insets",
                                {{"top", screen.insetTop},
                                 {"right", screen.insetRight},
                                 {"bottom", screen.insetBottom},
                                 {"left", screen.insetLeft}}},
                               {"cornerRadius", screen.cornerRadius},
                               {"payloads", boost::json::parse(setup.payloadsJSON)},
                               {"taps", taps}};
    std::string injected = "<style>" + readText(harness / "viewer-stand-in.css") + "</style><script>" +
                           DovelTheme::applyJS(true, DovelPalette::defaultBirdIndex) +
                           "window.__dovelHarness=" + boost::json::serialize(config) + ";" +
                           readText(harness / "viewer-stand-in.js") + "</script>";
    auto head = html.find("<head>");
    if (head == std::string::npos) return injected + html;
    return html.insert(head + 6, injected);
  }

  std::filesystem::path chromium_;
  TempHome home_;
  int runs_ = 0;
};

}  // namespace dovel::test

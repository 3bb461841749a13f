#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DovelKit/Config/PairedMac.hpp"
#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// A viewer's configuration: the Macs it paired with, in the order they were
// first added, and the widget it shows.
struct DovelConfig {
  std::vector<PairedMac> pairedMacs;
  std::optional<std::string> activeWidgetId;

  static constexpr auto fields = std::tuple{
      field("pairedMacs", &DovelConfig::pairedMacs),
      field("activeWidgetId", &DovelConfig::activeWidgetId),
  };

  static const DovelConfig empty;

  // The Mac added most recently for the first time (re-pairing keeps the
  // place), or nothing.
  [[nodiscard]] std::optional<PairedMac> lastPaired() const;
  // Replaces the first Mac with the same id in its place, or appends.
  void upsert(const PairedMac& mac);
  // Removes every Mac with this id; the active widget stays.
  void forget(std::string_view macId);
};

inline const DovelConfig DovelConfig::empty{};

}  // namespace dovel

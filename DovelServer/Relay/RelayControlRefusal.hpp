#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "DovelKit/JSON/RecordFields.hpp"

namespace dovel {

// The sealed word that refuses a relayed control channel the hub will not
// bridge. Every ControlAuth decoder reads it as `rejected`, which ignores
// other members, so a device's client keeps its end-to-end session as for
// any refusal; "reason" tells a device that reads it what to do:
// - "cap": the device holds its few control channels (or its share of the
//   places) already: one of them must end first;
// - "rate": it opened channels faster than it may: ask again in a second;
// - "busy": the hub holds every place it has for streams: ask again later.
struct RelayControlRefusal {
  enum class Reason { cap, rate, busy };

  std::string type{"rejected"};
  Reason reason = Reason::busy;

  static constexpr auto fields =
      std::tuple{field("type", &RelayControlRefusal::type), field("reason", &RelayControlRefusal::reason)};
};

constexpr auto enumTexts(RelayControlRefusal::Reason) {
  using enum RelayControlRefusal::Reason;
  return std::array{std::pair{cap, std::string_view("cap")}, std::pair{rate, std::string_view("rate")},
                    std::pair{busy, std::string_view("busy")}};
}

}  // namespace dovel

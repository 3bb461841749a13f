/*
 * Keeps the list of paired Macs keyed by certificate fingerprint: upsert replaces a match in its
 * place or appends, forget removes every match, and lastPaired reads the end of the list.
 */
#include "DovelKit/Config/DovelConfig.hpp"

#include <algorithm>

namespace dovel {

std::optional<PairedMac> DovelConfig::lastPaired() const {
  if (pairedMacs.empty()) return std::nullopt;
  return pairedMacs.back();
}

void DovelConfig::upsert(const PairedMac& mac) {
  auto found = std::find_if(pairedMacs.begin(), pairedMacs.end(),
                            [&](const PairedMac& listed) { return listed.id() == mac.id(); });
  if (found != pairedMacs.end()) {
    *found = mac;
  } else {
    pairedMacs.push_back(mac);
  }
}

void DovelConfig::forget(std::string_view macId) {
  std::erase_if(pairedMacs, [&](const PairedMac& listed) { return listed.id() == macId; });
}

}  // namespace dovel

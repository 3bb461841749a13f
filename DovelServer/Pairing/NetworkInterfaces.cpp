/*
 * Lists the machine's network interfaces with getifaddrs and picks the IPv4 addresses the hub
 * offers devices. readInterfaces turns the system list into InterfaceEntry values; the other
 * functions only look at such a list, and the overloads at the end read a fresh one on every call.
 * An address counts if its interface is up and running, is not loopback, is not link-local and
 * passes reachesTheNetwork. That test goes by interface name first and then walks the folders
 * under sysNet to find a hardware device. rank puts private addresses first.
 */
#include "DovelServer/Pairing/NetworkInterfaces.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <system_error>

namespace dovel::NetworkInterfaces {

namespace {

// Formats only AF_INET addresses, as dotted decimal, so a null pointer or another family gives
// nothing; the length passed is that of sockaddr_in to match.
std::optional<std::string> numericHost(const sockaddr* address) {
  if (address == nullptr || address->sa_family != AF_INET) return std::nullopt;
  char host[NI_MAXHOST];
  if (getnameinfo(address, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
    return std::nullopt;
  }
  return std::string(host);
}

// Wired and wireless names on Linux: classic eth0 and wlan0, and the
// predictable enp3s0, eno1, ens33, enx<mac>, wlp2s0.
bool isWiredOrWireless(std::string_view name) {
  // Checked after isVirtual in reachesTheNetwork, so a name matching both lists is still refused.
  return name.starts_with("en") || name.starts_with("eth") || name.starts_with("wl");
}

// Interfaces that containers, virtual machines and VPNs bring, whatever
// they are bridged to.
bool isVirtual(std::string_view name) {
  constexpr std::string_view prefixes[] = {"docker", "br-",     "virbr", "veth",      "vnet", "tun",
                                           "tap",    "wg",      "lxcbr", "lxdbr",     "cni",  "flannel",
                                           "podman", "vboxnet", "vmnet", "tailscale", "zt"};
  return std::any_of(std::begin(prefixes), std::end(prefixes),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// A device of its own (a PCI or USB card), or, within `depth` steps, a
// bridge port ("brif/") or lower interface ("lower_*": bond slaves, a
// VLAN's parent) that has one.
bool isHardwareBacked(const std::string& name, const std::filesystem::path& sysNet, int depth) {
  // Names also come from the entries of brif and lower_ folders, so ".", ".." and anything with a
  // slash are refused to keep the path one folder inside sysNet.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
  const auto folder = sysNet / name;
  std::error_code error;
  // The error_code overloads never throw: a missing or unreadable folder counts as absent, and the
  // loops below then find no entries.
  if (std::filesystem::exists(folder / "device", error)) return true;
  if (depth == 0 || isVirtual(name)) return false;
  std::vector<std::string> below;
  for (std::filesystem::directory_iterator it(folder / "brif", error), end; !error && it != end; it.increment(error)) {
    below.push_back(it->path().filename().string());
  }
  error.clear();
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    auto entry = it->path().filename().string();
    // Takes what follows the six characters of "lower_" as the lower interface's name.
    if (entry.starts_with("lower_")) below.push_back(entry.substr(6));
  }
  // Each step down spends one level of depth: br0 whose brif folder lists eth0, which has a device
  // folder, is backed at the second level.
  return std::any_of(below.begin(), below.end(), [&](const std::string& port) {
    return !isVirtual(port) && isHardwareBacked(port, sysNet, depth - 1);
  });
}

bool reachesTheNetwork(const InterfaceEntry& entry, const std::filesystem::path& sysNet) {
  if (isVirtual(entry.name)) return false;
  if (isWiredOrWireless(entry.name)) return true;
  // Any other name needs a private address and hardware within three levels, so a bridge with a
  // public address is never offered.
  return rank(entry.address) == 0 && isHardwareBacked(entry.name, sysNet, 3);
}

// The decimal parts of an address; pieces that are not numbers are skipped.
std::vector<int> numericParts(std::string_view address) {
  std::vector<int> parts;
  while (!address.empty()) {
    auto dot = address.find('.');
    auto piece = address.substr(0, dot);
    int value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (!piece.empty() && error == std::errc() && end == piece.data() + piece.size() && value >= 0) {
      parts.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    address.remove_prefix(dot + 1);
  }
  return parts;
}

}  // namespace

int rank(std::string_view address) {
  auto parts = numericParts(address);
  if (parts.size() != 4) return 9;
  if (parts[0] == 10) return 0;
  if (parts[0] == 172 && parts[1] >= 16 && parts[1] <= 31) return 0;
  if (parts[0] == 192 && parts[1] == 168) return 0;
  if (parts[0] == 100 && parts[1] >= 64 && parts[1] <= 127) return 5;
  if (parts[0] == 192 && parts[1] == 0 && parts[2] == 0) return 6;
  return 3;
}

std::vector<InterfaceEntry> readInterfaces() {
  ifaddrs* list = nullptr;
  // A failing getifaddrs gives an empty list, which every caller turns into no addresses, false or
  // nothing.
  if (getifaddrs(&list) != 0) return {};
  // Frees the system list on every return, including the early continue paths.
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, &freeifaddrs);
  std::vector<InterfaceEntry> entries;
  for (auto* item = list; item != nullptr; item = item->ifa_next) {
    InterfaceEntry entry;
    entry.name = item->ifa_name ? item->ifa_name : "";
    entry.flags = item->ifa_flags;
    if (item->ifa_addr != nullptr && item->ifa_addr->sa_family == AF_INET) {
      auto address = numericHost(item->ifa_addr);
      // An IPv4 entry whose address cannot be formatted is dropped; entries of other families are
      // kept with Family::other.
      if (!address) continue;
      entry.family = InterfaceEntry::Family::ipv4;
      entry.address = *address;
      // The netmask stays empty when it is null or not formatable.
      entry.netmask = numericHost(item->ifa_netmask);
    } else if (item->ifa_addr != nullptr && item->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
      entry.family = InterfaceEntry::Family::link;
      // sll_halen is capped at the size of sll_addr, so a longer length cannot read past it.
      std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
      entry.linkAddress.assign(link->sll_addr, link->sll_addr + length);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> ipv4Addresses(const std::vector<InterfaceEntry>& interfaces,
                                       const std::filesystem::path& sysNet) {
  std::vector<std::string> addresses;
  for (const auto& entry : interfaces) {
    bool running = (entry.flags & IFF_UP) && (entry.flags & IFF_RUNNING) && !(entry.flags & IFF_LOOPBACK);
    if (!running || entry.family != InterfaceEntry::Family::ipv4) continue;
    if (entry.address.starts_with("169.254.") || !reachesTheNetwork(entry, sysNet)) continue;
    addresses.push_back(entry.address);
  }
  // Stable, so addresses of equal rank keep the order the system listed their interfaces in.
  std::stable_sort(addresses.begin(), addresses.end(),
                   [](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  return addresses;
}

bool isTethered(std::string_view address, const std::vector<InterfaceEntry>& interfaces) {
  if (address.starts_with("192.0.0.")) return true;
  for (const auto& entry : interfaces) {
    // Only the first IPv4 entry holding the address is looked at, and only if it has a netmask.
    if (entry.family == InterfaceEntry::Family::ipv4 && entry.netmask && entry.address == address) {
      return *entry.netmask == "255.255.255.255";
    }
  }
  return false;
}

std::optional<std::string> macAddress(std::string_view address, const std::vector<InterfaceEntry>& interfaces) {
  auto holder = std::find_if(interfaces.begin(), interfaces.end(), [&](const InterfaceEntry& entry) {
    return entry.family == InterfaceEntry::Family::ipv4 && entry.address == address;
  });
  if (holder == interfaces.end()) return std::nullopt;
  // Pairs the address with the link entry of the same interface name; the address must be six
  // bytes long to be printed.
  auto link = std::find_if(interfaces.begin(), interfaces.end(), [&](const InterfaceEntry& entry) {
    return entry.family == InterfaceEntry::Family::link && entry.name == holder->name;
  });
  if (link == interfaces.end() || link->linkAddress.size() != 6) return std::nullopt;
  char text[18];
  const auto& b = link->linkAddress;
  // Each byte prints as two lower-case hex digits, so the 17 characters and the terminator fit the
  // 18-byte buffer.
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return std::string(text);
}

std::vector<std::string> ipv4Addresses() { return ipv4Addresses(readInterfaces(), sysClassNet); }

bool isTethered(std::string_view address) {
  if (address.starts_with("192.0.0.")) return true;
  return isTethered(address, readInterfaces());
}

std::optional<std::string> macAddress(std::string_view address) { return macAddress(address, readInterfaces()); }

}  // namespace dovel::NetworkInterfaces

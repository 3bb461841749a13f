#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dovel {

// One entry of the system's interface list, as getifaddrs gives it.
struct InterfaceEntry {
  enum class Family { other, ipv4, link };
  std::string name;
  unsigned int flags = 0;  // IFF_UP, IFF_RUNNING, IFF_LOOPBACK, ...
  Family family = Family::other;
  std::string address;                     // dotted decimal for ipv4
  std::optional<std::string> netmask;      // dotted decimal for ipv4
  std::vector<unsigned char> linkAddress;  // hardware address for link
};

// The machine's own addresses, as the hub offers them to devices. Reads
// the interface list on every call; an unreadable list gives an empty list,
// false or nothing.
namespace NetworkInterfaces {

// IPv4 addresses of running wired and wireless interfaces (names starting
// "en", "eth" or "wl"), link-local ones left out, private ranges first.
std::vector<std::string> ipv4Addresses();
// 192.0.0.x, or an address held with a single-host netmask.
bool isTethered(std::string_view address);
// The "aa:bb:cc:dd:ee:ff" hardware address of the interface holding `address`.
std::optional<std::string> macAddress(std::string_view address);

// Lower is better: 0 private, 3 other, 5 shared address space, 6 192.0.0.x,
// 9 not a four-part address.
int rank(std::string_view address);

// The same answers over a given interface list.
std::vector<InterfaceEntry> readInterfaces();
std::vector<std::string> ipv4Addresses(const std::vector<InterfaceEntry>& interfaces);
bool isTethered(std::string_view address, const std::vector<InterfaceEntry>& interfaces);
std::optional<std::string> macAddress(std::string_view address, const std::vector<InterfaceEntry>& interfaces);

}  // namespace NetworkInterfaces

}  // namespace dovel

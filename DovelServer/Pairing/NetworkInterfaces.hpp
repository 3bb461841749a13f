#pragma once

#include <filesystem>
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

// Where the kernel describes each interface (a folder per name).
inline const std::filesystem::path sysClassNet = "/sys/class/net";

// IPv4 addresses of running interfaces that reach the local network,
// link-local ones left out, private ranges first. They are the wired and
// wireless ones (names starting "en", "eth" or "wl"), and, with a private
// address, any other backed by hardware: one with a device of its own, or a
// bridge, bond or VLAN over such an interface. Container, virtual-machine
// and VPN interfaces never count.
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
// `sysNet` stands for sysClassNet.
std::vector<std::string> ipv4Addresses(const std::vector<InterfaceEntry>& interfaces,
                                       const std::filesystem::path& sysNet);
bool isTethered(std::string_view address, const std::vector<InterfaceEntry>& interfaces);
std::optional<std::string> macAddress(std::string_view address, const std::vector<InterfaceEntry>& interfaces);

}  // namespace NetworkInterfaces

}  // namespace dovel

/*
 * Checks NetworkInterfaces' choice, ranking and lookup of addresses against hand-built lists of
 * InterfaceEntry values, so the results do not depend on the machine's interfaces. The sysfs
 * checks use a temporary folder laid out like sysfs by SysfsTree: `device` folders mark hardware,
 * and `brif` and `lower_` folders tie a bridge, bond or VLAN to the interfaces below it. Only the
 * last test reads the machine's real list.
 */
#include "DovelServer/Pairing/NetworkInterfaces.hpp"

#include <net/if.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::TemporaryFolder;

// Both flags are needed: entries built with IFF_UP alone (wlp2s0 below, the second br0 in the
// sysfs test) are expected to be left out.
constexpr unsigned kRunning = IFF_UP | IFF_RUNNING;

InterfaceEntry ipv4(std::string name, std::string address, std::string netmask = "255.255.255.0",
                    unsigned flags = kRunning) {
  // The trailing empty braces leave the hardware bytes empty, which is what an address entry
  // carries.
  return {std::move(name), flags, InterfaceEntry::Family::ipv4, std::move(address), std::move(netmask), {}};
}

InterfaceEntry link(std::string name, std::vector<unsigned char> bytes) {
  // A link entry has no address and no netmask; its bytes are the hardware address that macAddress
  // formats.
  return {std::move(name), kRunning, InterfaceEntry::Family::link, "", std::nullopt, std::move(bytes)};
}

TEST(NetworkInterfaces, RanksAddresses) {
  struct Case {
    const char* address;
    int rank;
  } cases[] = {
      {"10.1.2.3", 0},    {"172.15.0.1", 3},
      {"172.16.0.1", 0},  {"172.31.9.9", 0},
      {"172.32.0.1", 3},  {"192.168.1.20", 0},
      {"100.64.0.1", 5},  {"100.127.1.1", 5},
      {"100.128.0.1", 3}, {"192.0.0.2", 6},
      {"192.0.1.2", 3},   {"8.8.8.8", 3},
      {"1.2.3", 9},       {"", 9},
      {"a.1.2.3.4", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(NetworkInterfaces::rank(c.address), c.rank) << c.address;
}

TEST(NetworkInterfaces, OffersRunningWiredAndWirelessAddressesBestFirst) {
  std::vector<InterfaceEntry> list = {
      ipv4("lo", "127.0.0.1", "255.0.0.0", kRunning | IFF_LOOPBACK),
      ipv4("eth0", "192.168.1.20"),
      ipv4("wlan0", "100.72.3.4"),
      ipv4("enp5s0", "10.0.0.7"),
      ipv4("docker0", "172.17.0.1"),
      ipv4("tun0", "10.8.0.2"),
      ipv4("wlp2s0", "192.168.5.5", "255.255.255.0", IFF_UP),
      ipv4("eno1", "169.254.3.3"),
      ipv4("ens33", "8.8.4.4"),
      ipv4("enx0", "10.0.0.7"),
      link("eth0", {1, 2, 3, 4, 5, 6}),
  };
  // An empty folder stands for sysfs, so no interface has a folder of its own.
  TemporaryFolder noSysfs;
  EXPECT_EQ(NetworkInterfaces::ipv4Addresses(list, noSysfs.path()),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.7", "10.0.0.7", "8.8.4.4", "100.72.3.4"}));
  EXPECT_TRUE(NetworkInterfaces::ipv4Addresses({}, noSysfs.path()).empty());
}

// A sysfs tree of interfaces: `device` marks hardware, `brif/<port>` a
// bridge's ports, `lower_<name>` the interface below a bond or VLAN.
class SysfsTree {
 public:
  void hardware(const std::string& name) { make(name + "/device"); }
  void bridge(const std::string& name, const std::vector<std::string>& ports) {
    make(name + "/bridge");
    for (const auto& port : ports) make(name + "/brif/" + port);
  }
  void above(const std::string& name, const std::string& lower) { make(name + "/lower_" + lower); }
  const std::filesystem::path& root() const { return folder_.path(); }

 private:
  // create_directories makes every missing parent as well, so one call lays out both `brif` and
  // the port beneath it.
  void make(const std::string& relative) { std::filesystem::create_directories(folder_.path() / relative); }
  TemporaryFolder folder_{"dovel-sysfs"};
};

// Kept: br0 through its hardware port enp3s0, lan through bond0 and then eth1 (two levels down),
// vlan7 through enp4s0, and usb0 as hardware itself. Dropped even though hardware lies below them
// or they have a device folder: virbr0, docker0 and docker1. Also dropped are br1, whose ports are
// only tap and veth, the tunnels, and ghost, which has no folder. Result order follows the list
// here, since all four kept addresses rank 0.
TEST(NetworkInterfaces, OffersBridgesAndBondsOverHardwareButNoVirtualNetworks) {
  SysfsTree sys;
  for (auto name : {"enp3s0", "enp4s0", "eth1", "usb0", "docker0"}) sys.hardware(name);
  sys.bridge("br0", {"enp3s0", "vnet0"});
  sys.bridge("lan", {"bond0"});
  sys.above("bond0", "eth1");
  sys.above("vlan7", "enp4s0");
  sys.bridge("virbr0", {"enp4s0", "vnet1"});
  sys.bridge("br1", {"tap0", "veth2"});
  sys.bridge("docker1", {"veth1"});
  std::vector<InterfaceEntry> list = {
      ipv4("br0", "192.168.1.30"),
      ipv4("lan", "10.1.0.4"),
      ipv4("vlan7", "172.16.7.2"),
      ipv4("usb0", "192.168.42.5"),
      ipv4("virbr0", "192.168.122.1"),
      ipv4("br1", "10.2.0.1"),
      ipv4("docker1", "172.18.0.1"),
      ipv4("docker0", "172.17.0.1"),
      ipv4("tun0", "10.8.0.2"),
      ipv4("wg0", "10.9.0.2"),
      ipv4("veth1", "10.3.0.1"),
      ipv4("vnet0", "10.4.0.1"),
      ipv4("ghost", "10.5.0.1"),                            // no sysfs folder
      ipv4("usb0", "8.8.8.8"),                              // backed by hardware, but no private address
      ipv4("br0", "192.168.9.9", "255.255.255.0", IFF_UP),  // not running
  };
  EXPECT_EQ(NetworkInterfaces::ipv4Addresses(list, sys.root()),
            (std::vector<std::string>{"192.168.1.30", "10.1.0.4", "172.16.7.2", "192.168.42.5"}));
}

TEST(NetworkInterfaces, TellsTetheredLinks) {
  std::vector<InterfaceEntry> list = {
      ipv4("eth0", "172.20.10.2", "255.255.255.255", 0),  // any state counts
      ipv4("wlan0", "192.168.1.20"),
  };
  EXPECT_TRUE(NetworkInterfaces::isTethered("172.20.10.2", list));
  EXPECT_FALSE(NetworkInterfaces::isTethered("192.168.1.20", list));
  EXPECT_TRUE(NetworkInterfaces::isTethered("192.0.0.2", {}));
  EXPECT_FALSE(NetworkInterfaces::isTethered("192.0.1.2", {}));
  EXPECT_FALSE(NetworkInterfaces::isTethered("10.9.9.9", list));
}

TEST(NetworkInterfaces, FindsTheHardwareAddressOfTheHoldingInterface) {
  std::vector<InterfaceEntry> list = {
      link("eth0", {0x3c, 0x22, 0xfb, 0x01, 0x9a, 0x7e}),
      link("wlan0", {1, 2, 3, 4, 5, 6, 7, 8}),
      link("eth0", {9, 9, 9, 9, 9, 9}),
      ipv4("eth0", "192.168.1.20"),
      ipv4("wlan0", "10.0.0.7"),
      ipv4("tun0", "10.8.0.2"),
  };
  // The first link entry named eth0 wins over the later one of nines, printed as lowercase
  // two-digit hex joined by colons.
  EXPECT_EQ(NetworkInterfaces::macAddress("192.168.1.20", list), "3c:22:fb:01:9a:7e");
  EXPECT_EQ(NetworkInterfaces::macAddress("10.0.0.7", list), std::nullopt) << "not six bytes";
  EXPECT_EQ(NetworkInterfaces::macAddress("10.8.0.2", list), std::nullopt) << "no link entry";
  EXPECT_EQ(NetworkInterfaces::macAddress("10.1.1.1", list), std::nullopt) << "held by no interface";
}

TEST(NetworkInterfaces, ReadsTheRealListWithoutLoopback) {
  // The real list still contains loopback, but the addresses offered must never include it or a
  // 169.254 link-local address.
  auto interfaces = NetworkInterfaces::readInterfaces();
  bool sawLoopback = false;
  for (const auto& entry : interfaces) sawLoopback |= entry.address == "127.0.0.1";
  EXPECT_TRUE(sawLoopback);
  for (const auto& address : NetworkInterfaces::ipv4Addresses()) {
    EXPECT_NE(address, "127.0.0.1");
    EXPECT_FALSE(address.starts_with("169.254.")) << address;
  }
  EXPECT_FALSE(NetworkInterfaces::isTethered("127.0.0.1"));
}

}  // namespace
}  // namespace dovel

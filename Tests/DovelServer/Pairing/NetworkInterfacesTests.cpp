#include "DovelServer/Pairing/NetworkInterfaces.hpp"

#include <net/if.h>

#include <gtest/gtest.h>

namespace dovel {
namespace {

constexpr unsigned kRunning = IFF_UP | IFF_RUNNING;

InterfaceEntry ipv4(std::string name, std::string address, std::string netmask = "255.255.255.0",
                    unsigned flags = kRunning) {
  return {std::move(name), flags, InterfaceEntry::Family::ipv4, std::move(address), std::move(netmask), {}};
}

InterfaceEntry link(std::string name, std::vector<unsigned char> bytes) {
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
  EXPECT_EQ(NetworkInterfaces::ipv4Addresses(list),
            (std::vector<std::string>{"192.168.1.20", "10.0.0.7", "10.0.0.7", "8.8.4.4", "100.72.3.4"}));
  EXPECT_TRUE(NetworkInterfaces::ipv4Addresses({}).empty());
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
  EXPECT_EQ(NetworkInterfaces::macAddress("192.168.1.20", list), "3c:22:fb:01:9a:7e");
  EXPECT_EQ(NetworkInterfaces::macAddress("10.0.0.7", list), std::nullopt) << "not six bytes";
  EXPECT_EQ(NetworkInterfaces::macAddress("10.8.0.2", list), std::nullopt) << "no link entry";
  EXPECT_EQ(NetworkInterfaces::macAddress("10.1.1.1", list), std::nullopt) << "held by no interface";
}

TEST(NetworkInterfaces, ReadsTheRealListWithoutLoopback) {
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

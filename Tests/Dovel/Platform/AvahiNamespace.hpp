#pragma once

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "PlatformFiles.hpp"
#include "support/Dovel/BusDaemon.hpp"
#include "support/Dovel/ChildProcess.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {

// Moves this test process into a network namespace of its own that holds
// only the loopback interface, and starts a D-Bus system bus and an Avahi
// daemon there, so nothing is announced on a real network. Needs the
// system's root, not a user namespace's (the daemon takes a user of its own);
// `ready` tells whether it all came up. The namespaces stay with the
// process: ctest runs each test in a process of its own.
class AvahiNamespace {
 public:
  explicit AvahiNamespace(const std::filesystem::path& folder) {
    if (!systemRoot() || ::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return;
    // The daemon's pid file and socket go to a private /run/avahi-daemon.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    std::filesystem::create_directories("/run/avahi-daemon");
    if (::mount("tmpfs", "/run/avahi-daemon", "tmpfs", 0, nullptr) != 0) return;
    if (std::system("ip link set lo up") != 0) return;

    const auto bus = folder / "system_bus_socket";
    writeFile(folder / "bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + bus.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)");
    writeFile(folder / "avahi-daemon.conf",
              "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\n"
              "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
    // The daemon gives up at once on a bus that does not answer yet.
    bus_ = std::make_unique<BusDaemon>(
        "unix:path=" + bus.string(),
        std::vector<std::string>{"--config-file=" + (folder / "bus.conf").string(), "--nofork", "--nopidfile"});
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
    if (!bus_->answers()) return;
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{"avahi-daemon", "--no-drop-root", "--no-chroot",
                                                                      "--no-rlimits", "-f",
                                                                      (folder / "avahi-daemon.conf").string()});
    ready_ = eventually(
        [] { return outputOf("avahi-browse -tp _dovel-none._tcp 2>&1").find("Failed") == std::string::npos; });
  }
  AvahiNamespace(const AvahiNamespace&) = delete;
  AvahiNamespace& operator=(const AvahiNamespace&) = delete;
  ~AvahiNamespace() {
    daemon_.reset();
    bus_.reset();
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

  bool ready() const { return ready_; }

 private:
  static bool systemRoot() {
    std::ifstream map("/proc/self/uid_map");
    std::uint64_t inside = 0, outside = 0, count = 0;
    return ::geteuid() == 0 && map >> inside >> outside >> count && count == 4294967295u;
  }

  std::unique_ptr<BusDaemon> bus_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

}  // namespace dovel::test

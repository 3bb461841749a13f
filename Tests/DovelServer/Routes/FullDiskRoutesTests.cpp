#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "support/RunningHub.hpp"

namespace dovel::test {
namespace {

// While set, every file the hub flushes finds the disk full, as the C
// library's fsync and fdatasync below report it.
std::atomic<bool> flushesFindTheDiskFull = false;

bool refusedForWantOfRoom(int fd) {
  struct stat status {};
  if (!flushesFindTheDiskFull || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  errno = ENOSPC;
  return true;
}

}  // namespace
}  // namespace dovel::test

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  return dovel::test::refusedForWantOfRoom(fd) ? -1 : real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  return dovel::test::refusedForWantOfRoom(fd) ? -1 : real(fd);
}

namespace dovel::test {
namespace {

constexpr std::string_view kDiskFullText = "The hub's disk is nearly full: free some space, then try again.\n";

// A full disk is answered alike on every route that changes the catalogue
// or pushed data, as on the record routes: 507, never a bare 500; nothing
// changes, and the same change succeeds once there is room.
TEST(FullDiskRoutes, ACatalogueChangeOrDataPushThatFindsTheDiskFullIs507) {
  RunningHub hub;
  ASSERT_TRUE(hub.store->publishWithID("w1", "<p>one</p>"));
  struct Change {
    const char* method;
    const char* path;
    const char* body;
    bool device;
  };
  const Change changes[] = {
      {"POST", "/admin/publish", R"({"name":"Two","html":"<p>two</p>"})", false},
      {"POST", "/admin/update", R"({"id":"w1","html":"<p>v2</p>"})", false},
      {"POST", "/admin/set-active", R"({"id":"w1"})", false},
      {"POST", "/admin/data/w1", R"({"t":1})", false},
      {"POST", "/api/data/feed", R"({"t":2})", true},
  };
  auto send = [&](const Change& change) {
    return change.device ? hub.device(change.method, change.path, change.body, kWriteToken)
                         : hub.admin(change.method, change.path, change.body);
  };

  flushesFindTheDiskFull = true;
  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.method) + " " + change.path);
    auto answer = send(change);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 507);
    EXPECT_EQ(answer->body, kDiskFullText);
  }
  flushesFindTheDiskFull = false;
  EXPECT_EQ(hub.store->count(), 1u);
  EXPECT_EQ(hub.store->html("w1"), "<p>one</p>");
  EXPECT_FALSE(hub.store->data("w1"));
  EXPECT_FALSE(hub.store->data("feed"));

  for (const auto& change : changes) {
    SCOPED_TRACE(std::string(change.method) + " " + change.path);
    EXPECT_EQ(send(change)->status, 200);
  }
}

// Pairing on a full disk is answered as every other change is: 507 with
// the disk's text, not a bare 500. No device is paired, and the same code
// still pairs once there is room.
TEST(FullDiskRoutes, APairingThatFindsTheDiskFullIs507) {
  RunningHub hub;
  const std::string pairing =
      R"({"pairingToken":")" + hub.pairingToken() + R"(","deviceId":"d1","deviceName":"Desk","deviceKind":"ipad"})";
  auto pair = [&] { return fetch(hub.ports.devicePort, "POST", "/pair", {}, pairing, hub.tls); };

  flushesFindTheDiskFull = true;
  auto refused = pair();
  flushesFindTheDiskFull = false;
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 507);
  EXPECT_EQ(refused->body, kDiskFullText);
  EXPECT_TRUE(hub.pairing->allRecords(PairingService::systemNow()).empty());

  auto paired = pair();
  ASSERT_TRUE(paired);
  EXPECT_EQ(paired->status, 200);
  EXPECT_EQ(hub.pairing->allRecords(PairingService::systemNow()).size(), 1u);
}

}  // namespace
}  // namespace dovel::test

/*
 * Tests the Bonjour advertiser and the local-network authorization probe against a real
 * avahi-daemon, run inside a private network namespace that has only loopback, and checks what is
 * announced from outside with avahi-browse. Without root the namespace never becomes ready and the
 * first test is skipped. The second test points the D-Bus system bus at a socket that does not
 * exist, so advertising fails and must be logged once, and the probe must still answer. Callback
 * answers arrive through EventLog, and announcements are polled with `eventually` because the
 * daemon publishes them asynchronously.
 */
#include "Dovel/Platform/BonjourAdvertiser.hpp"

#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AvahiNamespace.hpp"
#include "Dovel/Platform/LocalNetworkAuthorization.hpp"
#include "EventLog.hpp"
#include "support/Eventually.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::eventually;
using test::outputOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// `-r` resolves each service to its address and port, `-t` ends after the current list, and `-p`
// prints parsable lines; stderr is merged so errors show up in failure messages.
std::string browse() { return outputOf("avahi-browse -rtp _dovel._tcp 2>&1"); }

class AvahiTest : public ::testing::Test {
 protected:
  test::EventLog<std::string> log_;
  LogSink sink_ = [this](std::string_view line) { log_.add(std::string(line)); };
};

TEST_F(AvahiTest, BrowsersFindTheHubByNameOnItsPortUntilItStops) {
  test::TemporaryFolder folder;
  test::AvahiNamespace network(folder.path());
  if (!network.ready()) GTEST_SKIP() << "needs root to start avahi-daemon in a network namespace";

  BonjourAdvertiser advertiser(sink_);
  advertiser.publish("Test Computer", 8443);
  ASSERT_TRUE(eventually([&] { return advertiser.advertisedName() == "Test Computer"; }));
  ASSERT_TRUE(eventually([] {
    // Resolved lines start with `=`, and in parsable output the space in the name appears as
    // `\032`.
    return browse().find("=;lo;IPv4;Test\\032Computer;_dovel._tcp;local;") != std::string::npos;
  })) << browse();
  EXPECT_THAT(browse(), HasSubstr(";127.0.0.1;8443;"));

  // Publishing again replaces the service rather than adding one.
  advertiser.publish("Test Computer", 9443);
  // Success needs the new port present and the old port gone, which shows the service was replaced
  // rather than duplicated.
  ASSERT_TRUE(eventually([] {
    auto found = browse();
    return found.find(";9443;") != std::string::npos && found.find(";8443;") == std::string::npos;
  })) << browse();
  EXPECT_TRUE(eventually([&] { return advertiser.advertisedName() == "Test Computer"; }));

  advertiser.stop();
  // The name is cleared as soon as stop returns, while the service's removal from the network is
  // polled.
  EXPECT_EQ(advertiser.advertisedName(), std::nullopt);
  EXPECT_TRUE(eventually([] { return browse().find("Test\\032Computer") == std::string::npos; })) << browse();
  EXPECT_TRUE(log_.values().empty());

  // The probe publishes its own service, withdraws it and answers granted;
  // a second request while it runs gets false at once.
  LocalNetworkAuthorization probe(sink_);
  test::EventLog<bool> answers;
  probe.requestAuthorization([&](bool granted) { answers.add(granted); });
  probe.requestAuthorization([&](bool granted) { answers.add(granted); });
  // The second request is answered false before the first one finishes, which gives false first
  // and then true.
  EXPECT_THAT(answers.waitFor(2), ElementsAre(false, true));
  EXPECT_TRUE(log_.values().empty()) << log_.values().front();
  EXPECT_TRUE(eventually([] {
    return outputOf("avahi-browse -tp _dovel-probe._tcp 2>&1").find("DovelPrivacyProbe") == std::string::npos;
  }));
}

TEST_F(AvahiTest, WithoutADaemonAdvertisingIsSkippedAndLoggedOnce) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/dovel-test-bus", 1);
  BonjourAdvertiser advertiser(sink_);
  advertiser.publish("Test Computer", 8443);
  advertiser.publish("Test Computer", 8443);
  advertiser.stop();
  EXPECT_EQ(advertiser.advertisedName(), std::nullopt);
  // Two publishes and a stop together produce exactly one log line.
  ASSERT_EQ(log_.values().size(), 1u);
  EXPECT_THAT(log_.values()[0], HasSubstr("Bonjour advertising skipped"));

  LocalNetworkAuthorization probe(sink_);
  test::EventLog<bool> answers;
  probe.requestAuthorization([&](bool granted) { answers.add(granted); });
  // `values()` is read without waiting, so the true must already have been delivered by the time
  // the request returns.
  EXPECT_THAT(answers.values(), ElementsAre(true)) << "answered at once: Linux asks no permission";
  ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace dovel

// The built Dovel driven from outside, as a user starts it: offscreen, in a
// temporary home whose onboarding is done. It listens on the fixed ports
// 8443 and 8444, so these tests never run beside another that does, and
// each runs in a network of its own where the system allows one (see
// Tests/support/run-isolated), beside whatever holds those ports outside.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include <gtest/gtest.h>

#include "Dovel/Core/ComputerName.hpp"
#include "Dovel/Platform/AvahiNamespace.hpp"
#include "DovelKit/Crypto/DovelKeychain.hpp"
#include "DovelKit/Crypto/KeychainAccount.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Pairing/DovelTLSCredential.hpp"
#include "support/CLIProcess.hpp"
#include "support/Dovel/Ports.hpp"
#include "support/Eventually.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TestHttpClient.hpp"

namespace dovel::test {
namespace {

// These fixed ports are the ones the launched program listens on: devices on 8443 and
// administration on 8444.
constexpr std::uint16_t devicePort = 8443;
constexpr std::uint16_t adminPort = 8444;

// Removes spaces and line breaks, so PEM texts are compared regardless of how they are wrapped.
std::string withoutSpaces(std::string text) {
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' '; });
  return text;
}

class Launch : public ::testing::Test {
 protected:
  Launch() {
    // The runtime folder is made owner-only (0700), and the settings file marks onboarding as
    // done, so the program starts straight into serving.
    std::filesystem::permissions(home.root() / "runtime", std::filesystem::perms::owner_all);
    std::filesystem::create_directories(home.root() / "config" / "Dovel");
    std::ofstream(home.root() / "config" / "Dovel" / "Dovel.conf") << "[General]\ndovel.didOnboard=true\n";
  }

  std::map<std::string, std::string> environment(bool withDisplay = true) const {
    auto env = home.environment();
    // Without the offscreen platform the program gets no display, which is what the no-display
    // test relies on.
    if (withDisplay) env["QT_QPA_PLATFORM"] = "offscreen";
    // The hub is announced only on the bus of a test's own network
    // namespace, never on the machine's.
    const char* bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Without a bus from the test's network, the address points at a path that does not exist, so
    // no system bus is reached.
    env["DBUS_SYSTEM_BUS_ADDRESS"] = bus ? bus : "unix:path=/nonexistent/dovel-launch-test-bus";
    return env;
  }

  std::unique_ptr<CLIProcess> launch() {
    return std::make_unique<CLIProcess>(std::vector<std::string>{}, environment(), home.work(), false,
                                        buildBin() / "Dovel");
  }

  // Waits, with a start's room, until the administration listener answers.
  static std::optional<int> adminStatus(const std::optional<std::string>& token = {}) {
    std::vector<HttpHeader> headers;
    // The bearer header is sent only when a token is given. Without it the listener answers 401,
    // which still shows that it is up.
    if (token) headers.push_back({"Authorization", "Bearer " + *token});
    std::optional<int> status;
    eventually(
        [&] {
          // Any HTTP response ends the wait, whatever its status. If none comes within
          // programStart, the result is nullopt.
          if (auto response = fetch(adminPort, "GET", "/admin/list", headers)) status = response->status;
          return status.has_value();
        },
        programStart);
    return status;
  }

  static void quit(CLIProcess& app) {
    // SIGTERM must end the program cleanly with status 0.
    app.signal(SIGTERM);
    EXPECT_EQ(app.finish().status, 0);
  }

  CLIResult cli(const std::vector<std::string>& arguments, const std::string& token) {
    auto env = home.environment();
    // The token goes to the tool only through DOVEL_TOKEN.
    env["DOVEL_TOKEN"] = token;
    return CLIProcess(arguments, env, home.work()).finish();
  }

  TempHome home;
  // The keychain store is read here as the program keeps it.
  ScopedEnvironment dataHome{"XDG_DATA_HOME", (home.root() / "data").string()};
};

TEST_F(Launch, TheHubServesWithTheStoredTokenAndKeepsItsIdentityAcrossLaunches) {
  ASSERT_TRUE(fixedPortsFree());
  auto app = launch();
  // A 401 shows that the admin listener is up and needs a token. The token is read from the
  // keychain only after this point.
  ASSERT_EQ(adminStatus(), 401) << app->errorText();
  const auto token = DovelKeychain::string(KeychainAccount::writeToken);
  ASSERT_TRUE(token);
  EXPECT_EQ(adminStatus(token), 200);

  // The command-line tool and the MCP server reach it with that token.
  std::ofstream(home.work() / "clock.html") << "<p>clock</p>";
  EXPECT_EQ(cli({"publish", "clock.html", "--name", "Clock"}, *token).status, 0);
  const auto listed = cli({"list"}, *token);
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("Clock"), std::string::npos) << listed.out << listed.err;

  auto env = home.environment();
  // The MCP server is pointed at the admin port directly.
  env["DOVEL_URL"] = "http://127.0.0.1:8444";
  env["DOVEL_TOKEN"] = *token;
  CLIProcess mcp({}, env, home.work(), true, buildBin() / "dovel-mcp");
  mcp.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
            R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
            "\n");
  mcp.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
            "\n");
  mcp.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_widgets","arguments":{}}})"
            "\n");
  EXPECT_TRUE(mcp.waitForOutput("Clock")) << mcp.outputText();
  mcp.closeInput();
  EXPECT_EQ(mcp.finish().status, 0);

  const auto stored = DovelKeychain::codable<DovelTLSCredential>(KeychainAccount::certificate);
  ASSERT_TRUE(stored);
  auto served = TestConnection::open(devicePort, true);
  ASSERT_TRUE(served);
  // The first certificate offered on the device port must be the one kept in the keychain.
  EXPECT_EQ(withoutSpaces(served->peerCertificates().at(0)), withoutSpaces(stored->certificatePEM));
  served.reset();
  quit(*app);

  // The second launch must reuse the stored token and certificate rather than make new ones.
  auto again = launch();
  EXPECT_EQ(adminStatus(token), 200) << again->errorText();
  EXPECT_EQ(DovelKeychain::string(KeychainAccount::writeToken), token);
  auto servedAgain = TestConnection::open(devicePort, true);
  ASSERT_TRUE(servedAgain);
  EXPECT_EQ(withoutSpaces(servedAgain->peerCertificates().at(0)), withoutSpaces(stored->certificatePEM));
  EXPECT_EQ(DovelKeychain::codable<DovelTLSCredential>(KeychainAccount::certificate)->fingerprint, stored->fingerprint);
  servedAgain.reset();
  quit(*again);
}

// The second instance must exit with status 0 while the first keeps serving, and the token still
// opens the admin listener.
TEST_F(Launch, ASecondLaunchLeavesTheFirstServingAndExitsZero) {
  ASSERT_TRUE(fixedPortsFree());
  auto first = launch();
  ASSERT_EQ(adminStatus(), 401) << first->errorText();
  auto second = launch();
  const auto ended = second->finish();
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_TRUE(first->running());
  const auto token = DovelKeychain::string(KeychainAccount::writeToken);
  EXPECT_EQ(adminStatus(token), 200);
  quit(*first);
}

// A service name as avahi-browse -p prints it.
std::string browsedName(const std::string& name) {
  std::string escaped;
  for (unsigned char c : name) {
    if (c == '.' || c == '\\') {
      escaped += '\\';
      escaped += static_cast<char>(c);
    } else if (c <= 32 || c == 127) {
      char digits[5];
      // Five bytes hold the backslash, three digits and the terminator.
      std::snprintf(digits, sizeof digits, "\\%03u", static_cast<unsigned>(c));
      escaped += digits;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

TEST_F(Launch, TheRunningHubIsFoundByTheComputersNameOnItsPortUntilItQuits) {
  test::AvahiNamespace network(home.root());
  if (!network.ready()) GTEST_SKIP() << "needs root to start avahi-daemon in a network namespace";
  ASSERT_TRUE(fixedPortsFree());
  auto app = launch();
  ASSERT_EQ(adminStatus(), 401) << app->errorText();
  const auto browse = [] { return test::outputOf("avahi-browse -rtp _dovel._tcp 2>&1"); };
  // The expected line is a resolved entry on loopback over IPv4, under the escaped computer name.
  const std::string found = "=;lo;IPv4;" + browsedName(computerName()) + ";_dovel._tcp;local;";
  ASSERT_TRUE(test::eventually([&] { return browse().find(found) != std::string::npos; })) << browse();
  EXPECT_NE(browse().find(";8443;"), std::string::npos) << browse();
  quit(*app);
  // Once the program quits, its entry must disappear from the browse output.
  EXPECT_TRUE(test::eventually([&] { return browse().find(found) == std::string::npos; })) << browse();
}

TEST_F(Launch, WithoutAnAvahiDaemonTheHubServesAndSaysSoOnce) {
  ASSERT_TRUE(fixedPortsFree());
  auto app = launch();
  // The notice is awaited before the listener is checked, and counted after exit.
  ASSERT_TRUE(app->waitForError("Bonjour advertising skipped", programStart)) << app->errorText();
  ASSERT_EQ(adminStatus(), 401) << app->errorText();
  app->signal(SIGTERM);
  const auto ended = app->finish();
  EXPECT_EQ(ended.status, 0);
  std::size_t lines = 0;
  // Each search starts one past the previous match, so each occurrence is counted once.
  for (auto at = ended.err.find("Bonjour advertising skipped"); at != std::string::npos;
       at = ended.err.find("Bonjour advertising skipped", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << ended.err;
}

TEST_F(Launch, WithoutADisplayItSaysHowToRunItAndFails) {
  // Run without the offscreen platform, the program must fail and mention xvfb-run.
  const auto ended = CLIProcess({}, environment(false), home.work(), false, buildBin() / "Dovel").finish();
  EXPECT_NE(ended.status, 0);
  EXPECT_NE(ended.err.find("xvfb-run"), std::string::npos) << ended.err;
  // Failing before a display exists leaves no keychain folder behind.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "data" / "Dovel" / "Keychain"));
}

}  // namespace
}  // namespace dovel::test

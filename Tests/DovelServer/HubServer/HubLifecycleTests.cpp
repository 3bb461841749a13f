/*
 * Checks a DovelHubServer through its lifecycle: a stop and a second start with a live
 * broadcaster, a run without an admin port, and runs that fail on a taken admin port or a bad TLS
 * credential. The server is built from positional arguments, and its broadcaster is reached as a
 * member. FixtureProcess spawns the dovel-hub-fixture program with pipes on its standard input and
 * output and talks to it in lines. The first line it prints is decoded as its ports. The line
 * "pairing-token" gets a token back, and terminate sends SIGTERM and reaps the child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "DovelServer/HubServer/RunningHub.hpp"

// Passed to posix_spawn so the fixture inherits this process's environment.
extern char** environ;

namespace dovel::test {
namespace {

bool accepts(std::uint16_t port) { return TestConnection::open(port) != nullptr; }

TEST(HubLifecycle, StopsAndRunsAgainWithItsHooks) {
  RunningHub hub;
  const auto adminPort = *hub.ports.adminPort;
  hub.stop();
  EXPECT_FALSE(hub.result);
  EXPECT_FALSE(accepts(adminPort));
  EXPECT_FALSE(accepts(hub.ports.devicePort));

  hub.start();
  // Registering before the publish gives the message a queue to land in.
  auto channel = hub.server.broadcaster->register_("dev");
  ASSERT_EQ(hub.admin("POST", "/admin/publish", R"({"name":"A","html":"x"})")->status, 200);
  auto message = channel.messages->waitPop(std::chrono::seconds(5));
  ASSERT_TRUE(message);
  EXPECT_TRUE(std::holds_alternative<control::SetActiveWidget>(*message));
  hub.server.broadcaster->unregister(channel.id);
}

TEST(HubLifecycle, WithoutAnAdminPortServesOnlyDevices) {
  RunningHub hub(false);
  EXPECT_FALSE(hub.ports.adminPort);
  EXPECT_EQ(hub.device("POST", "/api/data/w", "1", kWriteToken)->status, 200);
}

TEST(HubLifecycle, ABusyAdminPortFailsTheRunWithNothingLeftOpen) {
  RunningHub occupant(false);
  TemporaryFolder folder;
  auto store = std::make_shared<HubStore>(folder.path());
  auto pairing = std::make_shared<PairingService>("Mac", kWriteToken, folder.path());
  auto records = std::make_shared<WidgetDataStore>(folder.path() / "WidgetData");
  HubServerOptions options;
  options.server.stopOnSignals = false;
  // Bind the device listener to a port we know is free, then collide on the admin one.
  RunningHub probe(false);
  const auto freePort = probe.ports.devicePort;
  probe.stop();
  // Positional order: device port, the three stores, no TLS credential, the taken port as admin
  // port, the public host, three defaults, then the options.
  DovelHubServer server(freePort, store, pairing, records, std::nullopt, occupant.ports.devicePort, "127.0.0.1", {},
                        {}, {}, options);
  bool listening = false;
  auto error = server.run([&](const HubPorts&) { listening = true; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::bind);
  EXPECT_FALSE(listening);
  EXPECT_FALSE(accepts(freePort));
}

TEST(HubLifecycle, AnUnusableCredentialFailsBeforeBinding) {
  TemporaryFolder folder;
  // The fifth argument is the TLS credential, here text that is neither a certificate nor a key.
  DovelHubServer server(0, std::make_shared<HubStore>(folder.path()),
                        std::make_shared<PairingService>("Mac", kWriteToken, folder.path()),
                        std::make_shared<WidgetDataStore>(folder.path() / "WidgetData"),
                        DovelTLSCredential{"not a certificate", "not a key", ""}, 0, "127.0.0.1");
  auto error = server.run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, ServerErrorKind::tls);
}

// The fixture program, driven from outside as black-box tests drive it.
class FixtureProcess {
 public:
  // in carries the test's writes to the child's stdin, and out brings the child's stdout back. The
  // file actions map the child's ends to descriptors 0 and 1 and close the ends it must not hold.
  explicit FixtureProcess(const std::string& dir) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The programs are built side by side with this test binary.
    const char* bin = std::getenv("DOVEL_BUILD_BIN");
    // DOVEL_BUILD_BIN names the folder when set; otherwise it is this binary's folder, read
    // through the Linux /proc/self/exe link.
    std::string program = (bin ? std::filesystem::path(bin)
                               : std::filesystem::read_symlink("/proc/self/exe").parent_path()) /
                          "dovel-hub-fixture";
    std::vector<std::string> args = {program, "--dir", dir};
    std::vector<char*> argv;
    // argv points into args, so args must live until posix_spawn returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent's ends become stdio streams for line input and output. The child's ends were
    // closed just above, so a child that exits gives readLine end of file.
    input_ = ::fdopen(in[1], "w");
    output_ = ::fdopen(out[0], "r");
  }
  // A child not reaped by terminate is killed with SIGKILL and waited on, so none outlives the
  // test.
  ~FixtureProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (input_) std::fclose(input_);
    if (output_) std::fclose(output_);
  }

  // Reads one line, newline included, up to 4095 characters; end of file or an error gives an
  // empty string.
  std::string readLine() {
    char line[4096];
    return std::fgets(line, sizeof line, output_) ? std::string(line) : std::string();
  }
  void writeLine(const std::string& line) {
    // Flushed at once, or the line could sit in the stdio buffer unseen by the child.
    std::fputs((line + "\n").c_str(), input_);
    std::fflush(input_);
  }
  // Blocks until the child exits and clears pid_ so the destructor signals no reaped process. A
  // normal exit gives its status, and a death by signal gives -1.
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // -1 means there is no child to kill or reap.
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

// Mirrors the JSON line the fixture prints on start, with one field per key for decodeJSON.
struct FixturePorts {
  std::int64_t devicePort = 0;
  std::int64_t adminPort = 0;
  std::string writeToken;
  std::string certSHA256;
  static constexpr auto fields = std::tuple{
      field("devicePort", &FixturePorts::devicePort), field("adminPort", &FixturePorts::adminPort),
      field("writeToken", &FixturePorts::writeToken), field("certSHA256", &FixturePorts::certSHA256)};
};

struct FixturePairingToken {
  std::string pairingToken;
  static constexpr auto fields = std::tuple{field("pairingToken", &FixturePairingToken::pairingToken)};
};

TEST(HubFixtureProgram, ServesOverTLSAndStopsCleanlyOnSIGTERM) {
  TemporaryFolder folder;
  FixtureProcess fixture((folder.path() / "hub").string());
  auto ports = decodeJSON<FixturePorts>(fixture.readLine());
  ASSERT_TRUE(ports);
  // A hex SHA-256 is 64 characters.
  EXPECT_EQ(ports->certSHA256.size(), 64u);

  auto list = fetch(static_cast<std::uint16_t>(ports->adminPort), "GET", "/admin/list", {{"Authorization", "Bearer " + ports->writeToken}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  // The final true asks fetch for TLS on the device port.
  auto tls = fetch(static_cast<std::uint16_t>(ports->devicePort), "POST", "/api/data/w", {{"Authorization", "Bearer " + ports->writeToken}},
                   std::string("1"), true);
  ASSERT_TRUE(tls);
  EXPECT_EQ(tls->status, 200);

  fixture.writeLine("pairing-token");
  auto token = decodeJSON<FixturePairingToken>(fixture.readLine());
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->pairingToken.empty());

  // Zero means the fixture exited cleanly on SIGTERM, after which neither port may accept.
  EXPECT_EQ(fixture.terminate(), 0);
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->adminPort)));
  EXPECT_FALSE(accepts(static_cast<std::uint16_t>(ports->devicePort)));

  // A second start reuses the token and the identity.
  FixtureProcess again((folder.path() / "hub").string());
  auto second = decodeJSON<FixturePorts>(again.readLine());
  ASSERT_TRUE(second);
  // The same folder must give back the same write token and certificate fingerprint.
  EXPECT_EQ(second->writeToken, ports->writeToken);
  EXPECT_EQ(second->certSHA256, ports->certSHA256);
  EXPECT_EQ(again.terminate(), 0);
}

}  // namespace
}  // namespace dovel::test

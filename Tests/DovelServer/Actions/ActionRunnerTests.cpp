/*
 * Exercises ActionRunner, which runs a widget's action as a shell command, a script, a desktop
 * application or an HTTP request, and hands back a Result through a future. Each test gets a fresh
 * runner whose options point into a temporary folder. Helpers write scripts there and poll for the
 * files that spawned processes write, because a run can report its Result while its process is
 * still going. The cases cover the child's environment, descriptors and reaping, the per-widget
 * rate limit, argument checks, launch failures, texts holding a NUL, application lookup, and HTTP
 * and HTTPS against local servers.
 */
#include "DovelServer/Actions/ActionRunner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/Eventually.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

namespace fs = std::filesystem;
using Result = ActionRunner::Result;
constexpr double t0 = 1'700'000'000;

// Every action built here has the id act-1, which the child sees as DOVEL_ACTION_ID; argKeys, when
// given, limits the keys of the argument object.
ActionDefinition action(WidgetCapability capability, std::optional<std::vector<std::string>> argKeys = std::nullopt) {
  return ActionDefinition{"act-1", std::move(capability), std::nullopt, std::move(argKeys), false};
}

JSONValue object(JSONValue::Object members = {}) { return JSONValue(std::move(members)); }

// Waits for a file that a started process writes; processes run on their own.
std::string awaitFile(const fs::path& file) {
  std::string text;
  // Polls for up to 20 seconds until the file holds a newline, so a file still being written is
  // not taken as output; a timeout returns an empty string and the caller's comparison fails.
  const bool written = test::eventually(
      [&] {
        std::ifstream in(file);
        std::stringstream read;
        read << in.rdbuf();
        text = read.str();
        return text.find('\n') != std::string::npos;
      },
      std::chrono::seconds(20));
  return written ? text : "";
}

void writeScript(const fs::path& file, const std::string& body) {
  std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
  // owner_all sets the execute bit, so the runner can start the script through its shebang.
  fs::permissions(file, fs::perms::owner_all);
}

class ActionRunnerTest : public ::testing::Test {
 protected:
  Result run(const ActionDefinition& definition, const std::string& widget, const JSONValue& args, double now) {
    // Blocks on the future until the runner has decided the Result; a launched process may still
    // be running.
    return runner_.run(definition, widget, args, now).get();
  }
  ActionRunner::Options options() {
    ActionRunner::Options options;
    // A second counted call for the same widget less than 0.5 s after the last one is rate
    // limited.
    options.minInterval = 0.5;
    options.httpTimeout = std::chrono::seconds(10);
    options.appSearch = {{folder_.path() / "applications"}, {folder_.path() / "bin", "/usr/bin", "/bin"}};
    return options;
  }

  // Declared before runner_ so that it is constructed first, because options() reads its path when
  // runner_ is initialised.
  test::TemporaryFolder folder_;
  ActionRunner runner_{options()};
};

TEST_F(ActionRunnerTest, ScriptSeesArgumentsAndActionIdInItsEnvironment) {
  setenv("DOVEL_ARGS", "from the hub", 1);  // replaced in the child, never inherited
  const auto out = folder_.path() / "out.txt";
  const auto script = folder_.path() / "script.sh";
  writeScript(script, "printf '%s|%s|%s\\n' \"$DOVEL_ARGS\" \"$DOVEL_ACTION_ID\" \"$0\" > '" + out.string() + "'");
  const auto args = object({{"city", JSONValue("Zürich")}, {"n", JSONValue(2)}});
  // The declared keys include x, which the arguments lack, so a missing declared key is allowed;
  // $0 shows the script runs under its own path.
  EXPECT_EQ(run(action(WidgetCapability::runScript(script.string()), std::vector<std::string>{"city", "n", "x"}), "w",
                args, t0),
            Result::ran);
  EXPECT_EQ(awaitFile(out), "{\"city\":\"Zürich\",\"n\":2}|act-1|" + script.string() + "\n");
  unsetenv("DOVEL_ARGS");
}

TEST_F(ActionRunnerTest, RawCommandRunsInAShellWithoutTheHubsDescriptorsAndIsReaped) {
  // A descriptor the hub opened without close-on-exec must not reach the child.
  const int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // Copies the descriptor to number 57, and the shell then reports whether its own /proc fd entry
  // 57 exists.
  const int high = dup2(leaked, 57);
  const auto out = folder_.path() / "out.txt";
  const auto command = "if [ -e /proc/$$/fd/57 ]; then s=open; else s=closed; fi; echo \"$$ $s $DOVEL_ACTION_ID\" > '" +
                       out.string() + "'";
  EXPECT_EQ(run(action(WidgetCapability::rawCommand(command)), "w", object(), t0), Result::ran);
  std::istringstream line(awaitFile(out));
  close(leaked);
  close(high);
  int pid = 0;
  std::string state, id;
  line >> pid >> state >> id;
  EXPECT_EQ(state, "closed");
  EXPECT_EQ(id, "act-1");

  // Once it has ended, no zombie is left behind.
  test::eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }, std::chrono::seconds(20));
  // An exited child that was never waited for would keep its /proc entry, so the entry vanishing
  // shows the runner reaped it.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
}

TEST_F(ActionRunnerTest, RateLimitPerWidget) {
  const auto quick = action(WidgetCapability::rawCommand("true"));
  const auto other = ActionDefinition{"act-2", WidgetCapability::rawCommand("true"), {}, {}, false};
  EXPECT_EQ(run(quick, "w", object(), t0), Result::ran);
  EXPECT_EQ(run(other, "w", object(), t0 + 0.4), Result::rateLimited);  // actions of one widget share it
  EXPECT_EQ(run(quick, "v", object(), t0 + 0.4), Result::ran);          // other widgets do not
  // Exactly minInterval after the first run the call goes through, so the boundary is inclusive.
  EXPECT_EQ(run(quick, "w", object(), t0 + 0.5), Result::ran);

  // Refusals do not move the time; a failed launch does.
  EXPECT_EQ(run(quick, "w", JSONValue(JSONValue::Array{}), t0 + 1.0), Result::badArgs);
  EXPECT_EQ(run(quick, "w", object(), t0 + 1.0), Result::ran);
  // A directory given as a script fails to launch, and that failure records widget x's time, so x
  // at t0 + 0.1 is rate limited.
  const auto folder = action(WidgetCapability::runScript(folder_.path().string()));
  EXPECT_EQ(run(folder, "x", object(), t0), Result::launchFailed);
  EXPECT_EQ(run(quick, "x", object(), t0 + 0.1), Result::rateLimited);
}

TEST_F(ActionRunnerTest, ArgumentsMustBeAnObjectWithDeclaredKeys) {
  const auto keyed = action(WidgetCapability::rawCommand("true"), std::vector<std::string>{"a", "b"});
  const struct {
    JSONValue args;
    Result result;
  } cases[] = {
      {JSONValue(JSONValue::Array{}), Result::badArgs},
      {JSONValue("text"), Result::badArgs},
      {JSONValue(), Result::badArgs},
      {object({{"c", JSONValue(1)}}), Result::badArgs},
      {object({{"a", JSONValue(1)}, {"c", JSONValue(1)}}), Result::badArgs},
      {object({{"a", JSONValue(1)}}), Result::ran},
  };
  double now = t0;
  // Each call is one second after the last, so every Result comes from the argument check alone:
  // non-objects, and any key outside a and b, even beside a declared one, are refused.
  for (const auto& c : cases) EXPECT_EQ(run(keyed, "w", c.args, now += 1), c.result) << to_string(c.result);
  EXPECT_EQ(run(action(WidgetCapability::rawCommand("true")), "w", object({{"any", JSONValue(1)}}), now += 1),
            Result::ran);
}

TEST_F(ActionRunnerTest, LaunchFailures) {
  writeScript(folder_.path() / "relative.sh", "true");
  // Every case fails: a missing or relative script, an unknown or path-like application name, an
  // ftp, missing or upper-case URL scheme, a method holding CR LF, and a closed port.
  const WidgetCapability failing[] = {
      WidgetCapability::runScript((folder_.path() / "missing.sh").string()),
      WidgetCapability::runScript("relative.sh"),  // scripts are named by absolute paths
      WidgetCapability::launchApp("no-such-application-here"),
      WidgetCapability::launchApp("../bin/sh"),
      WidgetCapability::httpRequest("GET", "ftp://127.0.0.1/x"),
      WidgetCapability::httpRequest("GET", "127.0.0.1/x"),
      WidgetCapability::httpRequest("GET", "HTTP://127.0.0.1/x"),
      WidgetCapability::httpRequest("GET /x HTTP/1.1\r\nX:", "http://127.0.0.1/"),
      WidgetCapability::httpRequest("GET", "http://127.0.0.1:1/"),  // nothing listens
  };
  double now = t0;
  for (const auto& capability : failing) {
    EXPECT_EQ(run(action(capability), "w", object(), now += 1), Result::launchFailed) << capability.humanDescription();
  }
}

// What a NUL would cut short is never run, whichever text holds it; the
// refusal does not count for the rate limit.
TEST_F(ActionRunnerTest, AnActionHoldingANULIsNeverRun) {
  using namespace std::string_literals;
  const auto ran = folder_.path() / "ran";
  const auto script = folder_.path() / "script.sh";
  writeScript(script, "echo ran > '" + ran.string() + "'");
  // The NUL sits in each text in turn: the command, the script path, the application name, the
  // URL, the method and the action id.
  const ActionDefinition held[] = {
      action(WidgetCapability::rawCommand("echo ran > '" + ran.string() + "'\0; echo more"s)),
      action(WidgetCapability::runScript(script.string() + "\0.bak"s)),
      action(WidgetCapability::launchApp("true\0 x"s)),
      action(WidgetCapability::httpRequest("GET", "http://127.0.0.1:1/\0x"s)),
      action(WidgetCapability::httpRequest("GET\0"s, "http://127.0.0.1:1/")),
      ActionDefinition{"act\0-1"s, WidgetCapability::runScript(script.string()), {}, {}, false},
  };
  for (const auto& definition : held) {
    EXPECT_EQ(run(definition, "w", object(), t0), Result::neverRuns) << definition.capability.humanDescription();
  }
  // The script whole, at the same moment, is run: nothing before it counted.
  const auto marker = folder_.path() / "marker";
  // The rewritten script writes a different file, so the ran file can only exist if a held action
  // had been launched.
  writeScript(script, "echo marked > '" + marker.string() + "'");
  EXPECT_EQ(run(action(WidgetCapability::runScript(script.string())), "w", object(), t0), Result::ran);
  EXPECT_EQ(awaitFile(marker), "marked\n");
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(ActionRunnerTest, LaunchAppThroughADesktopEntryOrThePath) {
  fs::create_directories(folder_.path() / "applications");
  fs::create_directories(folder_.path() / "bin");
  const auto out = folder_.path() / "out.txt";
  // The script appends its argument count, first argument and action id, so out.txt is removed
  // between runs to keep one line per read.
  writeScript(folder_.path() / "bin" / "notes-app", "echo \"$# $1 $DOVEL_ACTION_ID\" >> '" + out.string() + "'");
  std::ofstream(folder_.path() / "applications" / "org.example.Notes.desktop")
      << "[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\n"
         "Exec=notes-app --new-window %U\n";

  EXPECT_EQ(run(action(WidgetCapability::launchApp("notes")), "w", object(), t0), Result::ran);  // by Name
  EXPECT_EQ(awaitFile(out), "1 --new-window act-1\n");
  fs::remove(out);
  EXPECT_EQ(run(action(WidgetCapability::launchApp("org.example.Notes")), "w", object(), t0 + 1), Result::ran);
  EXPECT_EQ(awaitFile(out), "1 --new-window act-1\n");
  fs::remove(out);
  // With no desktop entry by that name, the executable search finds bin/notes-app and runs it with
  // no arguments, hence 0 and an empty $1.
  EXPECT_EQ(run(action(WidgetCapability::launchApp("notes-app")), "w", object(), t0 + 2), Result::ran);
  EXPECT_EQ(awaitFile(out), "0  act-1\n");
}

TEST(DesktopExecTest, QuotingAndFieldCodes) {
  const struct {
    std::string exec;
    std::optional<std::vector<std::string>> words;
  } cases[] = {
      {"app %U", std::vector<std::string>{"app"}},
      {"app --file=%f -x", std::vector<std::string>{"app", "--file=", "-x"}},
      {"\"/opt/My App/run\" \"a \\\"b\\\"\" 100%%", std::vector<std::string>{"/opt/My App/run", "a \"b\"", "100%"}},
      {"app \"unclosed", std::nullopt},
  };
  // A field code standing alone, such as %U, is dropped; one inside a word, such as in --file=%f,
  // leaves the rest of the word. Backslash escapes inside double quotes give literal quotes, %%
  // gives %, and an unclosed quote gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(desktopExecArguments(c.exec), c.words) << c.exec;
}

// A one-shot HTTP server on a free loopback port that records the request head.
class OneShotServer {
 public:
  // Binding port 0 lets the kernel choose a free port, which getsockname reads back.
  explicit OneShotServer(std::string answer) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Accepts one client, reads until the blank line that ends the request head, sends the canned
    // answer and closes, never reading a body.
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      while (head_.find("\r\n\r\n") == std::string::npos) {
        const auto count = recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) break;
        head_.append(buffer, static_cast<std::size_t>(count));
      }
      send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(client);
    });
  }
  ~OneShotServer() {
    // Shutting down the listener makes a still-blocked accept fail, so the thread ends and join
    // returns even when no request came.
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  std::string head() {
    // Joining first ensures the thread has finished writing head_; an empty thread is put back so
    // the destructor still has a thread to join.
    thread_.join();
    thread_ = std::thread([] {});
    return head_;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string head_;
  std::thread thread_;
};

TEST_F(ActionRunnerTest, HttpRequestReachesTheServerWithTheMethodUpperCased) {
  OneShotServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  const auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/hook/run?x=1&y=%20";
  // A 500 answer still counts as ran, and the method given in lower case is sent upper-cased.
  EXPECT_EQ(run(action(WidgetCapability::httpRequest("post", url)), "w", object(), t0), Result::ran);
  const auto head = server.head();
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /hook/run?x=1&y=%20 HTTP/1.1");
  EXPECT_NE(head.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
}

// The body is never read: one cut short (100 bytes promised, 3 sent) still
// leaves the action answered.
TEST_F(ActionRunnerTest, HttpRequestIsAnsweredByItsHeadAlone) {
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
  const auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/hook#part";
  EXPECT_EQ(run(action(WidgetCapability::httpRequest("GET", url)), "w", object(), t0), Result::ran);
  const auto head = server.head();
  // The fragment #part is left out of the request target.
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /hook HTTP/1.1");
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds to port 0 only to learn a free port, then releases it for the TLS server.
int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  auto address = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool acceptsConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  auto address = loopback(port);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

TEST_F(ActionRunnerTest, HttpsVerifiesTheServerCertificate) {
  const auto key = folder_.path() / "key.pem";
  const auto cert = folder_.path() / "cert.pem";
  const auto make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key.string() + " -out " + cert.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);

  // Serve TLS on a port the kernel just found free, answering any request.
  const int port = freeLoopbackPort();
  // The server runs in the background and the shell prints its pid through $!, read back so it can
  // be killed at the end.
  const auto serve = "openssl s_server -quiet -www -accept 127.0.0.1:" + std::to_string(port) + " -key " +
                     key.string() + " -cert " + cert.string() + " >/dev/null 2>&1 & echo $!";
  FILE* started = popen(serve.c_str(), "r");
  int serverPid = 0;
  ASSERT_EQ(fscanf(started, "%d", &serverPid), 1);
  pclose(started);
  const auto url = "https://127.0.0.1:" + std::to_string(port) + "/";
  const auto request = action(WidgetCapability::httpRequest("GET", url));

  // Wait until the server accepts connections.
  test::eventually([&] { return acceptsConnections(port); });

  EXPECT_EQ(run(request, "w", object(), t0), Result::launchFailed);  // not trusted
  setenv("SSL_CERT_FILE", cert.c_str(), 1);
  // With SSL_CERT_FILE naming the certificate, the same request succeeds, so the runner's
  // verification takes trusted certificates from that variable.
  EXPECT_EQ(run(request, "w", object(), t0 + 1), Result::ran);
  unsetenv("SSL_CERT_FILE");
  kill(serverPid, SIGTERM);
}

TEST_F(ActionRunnerTest, FullTableKeepsOnlyRecentKeys) {
  // The script is missing, so nothing is spawned, yet each failed launch records its widget's
  // time, filling the table with 1,023 keys at t0.
  const auto failing = action(WidgetCapability::runScript("/nonexistent/script.sh"));
  for (int i = 0; i < 1023; ++i) run(failing, "old-" + std::to_string(i), object(), t0);
  run(failing, "recent", object(), t0 + 0.9);
  EXPECT_EQ(run(failing, "new", object(), t0 + 1.0), Result::launchFailed);  // 1,025th key: prune
  // After the prune, recent and new still hold their times, so calls 0.15 s and 0.05 s after them
  // are rate limited.
  EXPECT_EQ(run(failing, "recent", object(), t0 + 1.05), Result::rateLimited);
  EXPECT_EQ(run(failing, "new", object(), t0 + 1.05), Result::rateLimited);
  // old-1 is past the interval whether or not its entry was dropped, so it is launched again and
  // fails.
  EXPECT_EQ(run(failing, "old-1", object(), t0 + 1.05), Result::launchFailed);
}

}  // namespace
}  // namespace dovel

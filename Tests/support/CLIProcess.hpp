/*
 * Runs a built program as a child process with a chosen environment and working folder, its three
 * standard streams wired to pipes, and gathers what it writes as text. runCLI is the one-shot
 * path: the constructor forks and execs, any input is written and then closed, and finish drains
 * both pipes until they close before reaping the child. For programs that keep running,
 * waitForOutput and waitForError read until a needle appears past the earlier matches, while
 * running and signal let a test probe or stop the child. TempHome supplies an environment whose
 * HOME and XDG folders point into a fresh temporary folder.
 */
#pragma once

// Runs the built dovel-cli as a child process with its own environment and
// captures what it writes, so tests see exactly what a user would.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TemporaryFolder.hpp"

namespace dovel::test {

// Where the built programs are: DOVEL_BUILD_BIN, else beside this test binary.
inline std::filesystem::path buildBin() {
  if (const char* bin = std::getenv("DOVEL_BUILD_BIN")) return bin;
  // /proc/self/exe resolves to the running test binary, so the built programs are looked for in
  // the same folder.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

struct CLIResult {
  std::string out;
  std::string err;
  // Stays -1 when the child did not exit normally, for example when a signal killed it.
  int status = -1;
};

// A temporary home for one test: HOME and the XDG folders point into it.
class TempHome {
 public:
  TempHome() {
    for (auto sub : {"home", "data", "config", "runtime", "work"})
      std::filesystem::create_directories(folder_.path() / sub);
  }
  [[nodiscard]] const std::filesystem::path& root() const { return folder_.path(); }
  [[nodiscard]] std::filesystem::path work() const { return folder_.path() / "work"; }
  [[nodiscard]] std::filesystem::path tokenFile() const { return folder_.path() / "data" / "Dovel" / "write-token"; }

  // PATH, LANG and TZ are fixed so that the child's output does not depend on the machine running
  // the tests.
  [[nodiscard]] std::map<std::string, std::string> environment() const {
    return {{"HOME", (folder_.path() / "home").string()},
            {"XDG_DATA_HOME", (folder_.path() / "data").string()},
            {"XDG_CONFIG_HOME", (folder_.path() / "config").string()},
            {"XDG_RUNTIME_DIR", (folder_.path() / "runtime").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"TZ", "UTC"}};
  }

 private:
  TemporaryFolder folder_{"dovel-cli"};
};

// A started program (dovel-cli unless named) whose output can be read while it runs.
class CLIProcess {
 public:
  CLIProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
             const std::filesystem::path& folder, bool keepStdinOpen = false,
             const std::filesystem::path& executable = buildBin() / "dovel-cli") {
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program; the dup2 copies onto 0, 1
    // and 2 do not carry the flag, so the child keeps only its standard streams.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    std::string program = executable.string();
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envText;
    for (const auto& [key, value] : environment) envText.push_back(key + "=" + value);
    // Sanitized builds: the child reports where the test run collects reports.
    for (auto name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      const char* value = std::getenv(name);
      // Sanitizer settings are passed through only when the caller's environment does not already
      // name them.
      if (value && !environment.contains(name)) envText.push_back(std::string(name) + "=" + value);
    }
    // argv and envp point into argvText and envText, which stay alive through execve because they
    // share this scope.
    std::vector<char*> argv, envp;
    for (auto& text : argvText) argv.push_back(text.data());
    for (auto& text : envText) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      // Status 127 marks a failed chdir or execve, so a missing program shows up as exit code 127.
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
    // Closing at once gives the child end of file on its first read of standard input.
    if (!keepStdinOpen) closeInput();
  }

  ~CLIProcess() {
    // A child that was never reaped is killed and waited for, so no process outlives the test
    // object.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    closeInput();
    ::close(stdout_);
    ::close(stderr_);
  }

  void write(const std::string& text) {
    if (::write(stdin_, text.data(), text.size()) < 0) std::abort();
  }
  void closeInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Reads until standard error holds `needle` (after what was already
  // consumed) or the deadline passes; returns whether it appeared.
  bool waitForError(const std::string& needle, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    // consumed_ holds the offset just past the previous match, so waiting twice for the same text
    // needs a second occurrence.
    return waitFor(err_, consumed_, needle, deadline);
  }
  bool waitForOutput(const std::string& needle, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    return waitFor(out_, outConsumed_, needle, deadline);
  }

  [[nodiscard]] const std::string& outputText() const { return out_; }

  [[nodiscard]] pid_t pid() const { return pid_; }

  void signal(int number) { ::kill(pid_, number); }

  // Waits for the end and collects everything.
  CLIResult finish() {
    // pump(-1) blocks until one stream has data or hangs up; the loop ends only once both pipes
    // have reached end of file.
    while (pump(-1)) {
    }
    if (!exited_) {
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
    }
    // For example, exit(3) gives 3, while a SIGKILL gives -1.
    return {out_, err_, WIFEXITED(status_) ? WEXITSTATUS(status_) : -1};
  }

  [[nodiscard]] bool running() {
    if (exited_) return false;
    // WNOHANG checks without blocking; once the child is reaped, status_ holds its wait status.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  [[nodiscard]] const std::string& errorText() const { return err_; }

 private:
  bool waitFor(const std::string& text, std::size_t& consumed, const std::string& needle,
               std::chrono::seconds deadline) {
    auto until = std::chrono::steady_clock::now() + deadline;
    while (text.find(needle, consumed) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      // Each poll waits only for the time that is left; the wait fails if the deadline passes or
      // both pipes close first.
      if (left.count() <= 0 || !pump(static_cast<int>(left.count()))) return false;
    }
    // For text "x ready" and needle "ready", consumed becomes 7.
    consumed = text.find(needle, consumed) + needle.size();
    return true;
  }

  // One read from whichever output has data; false once both are closed.
  bool pump(int timeoutMs) {
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    int open = (outOpen_ ? 1 : 0) + (errOpen_ ? 1 : 0);
    if (open == 0) return false;
    // A negative descriptor makes poll skip that entry, so a closed stream is not polled again.
    if (!outOpen_) fds[0].fd = -1;
    if (!errOpen_) fds[1].fd = -1;
    if (::poll(fds, 2, timeoutMs) <= 0) return false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is read too, so that the read returns 0 and marks that stream closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      auto got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        (i == 0 ? outOpen_ : errOpen_) = false;
      } else {
        (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  bool outOpen_ = true, errOpen_ = true, exited_ = false;
  int status_ = 0;  // the wait status, once exited_
  std::string out_, err_;
  std::size_t consumed_ = 0, outConsumed_ = 0;
};

// Exit status, standard output and standard error of one run, exactly.
#define EXPECT_RUN(result, status_, out_, err_) \
  do {                                          \
    auto&& r_ = (result);                       \
    EXPECT_EQ(r_.status, status_);              \
    EXPECT_EQ(r_.out, out_);                    \
    EXPECT_EQ(r_.err, err_);                    \
  } while (false)

inline CLIResult runCLI(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env,
                        const std::filesystem::path& folder, const std::optional<std::string>& input = std::nullopt) {
  // Standard input stays open only when there is input to write.
  CLIProcess process(arguments, env, folder, input.has_value());
  if (input) {
    process.write(*input);
    process.closeInput();
  }
  return process.finish();
}

}  // namespace dovel::test

/*
 * Runs dovel-hub-fixture as a child process with `--dir DIR` and any extra arguments, its stdin
 * and stdout joined to pipes. A test talks to it line by line through writeLine and readLine.
 * Either terminate stops it with SIGTERM and reports its exit code, or the destructor kills it
 * with SIGKILL.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace dovel::test {

// The fixture program, driven from outside as black-box tests drive it:
// `dovel-hub-fixture --dir DIR` followed by `extraArguments`.
class FixtureProcess {
 public:
  explicit FixtureProcess(const std::string& dir, std::vector<std::string> extraArguments = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin becomes the read end of `in` and its stdout the write end of `out`; the
    // parent's ends are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The programs are built side by side with this test binary.
    const char* bin = std::getenv("DOVEL_BUILD_BIN");
    // DOVEL_BUILD_BIN wins when set; otherwise the program is looked for beside this test binary.
    std::string program =
        (bin ? std::filesystem::path(bin) : std::filesystem::read_symlink("/proc/self/exe").parent_path()) /
        "dovel-hub-fixture";
    std::vector<std::string> args = {program, "--dir", dir};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the write end of `in` and the read end of `out`, wrapped as stdio streams.
    input_ = ::fdopen(in[1], "w");
    output_ = ::fdopen(out[0], "r");
  }
  ~FixtureProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (input_) std::fclose(input_);
    if (output_) std::fclose(output_);
  }
  FixtureProcess(const FixtureProcess&) = delete;
  FixtureProcess& operator=(const FixtureProcess&) = delete;

  std::string readLine() {
    char line[4096];
    // Returns at most 4095 characters with the newline kept, and an empty string at end of file.
    return std::fgets(line, sizeof line, output_) ? std::string(line) : std::string();
  }
  void writeLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), input_);
    // Flushing lets the child see the line at once rather than when the buffer fills.
    std::fflush(input_);
  }
  int terminate() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal gives -1; pid_ is already -1 then, so the destructor sends no
    // SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

}  // namespace dovel::test

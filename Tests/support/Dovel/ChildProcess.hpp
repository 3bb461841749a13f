#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace dovel::test {

// Starts `argv` with its standard streams on /dev/null; `passFd`, when
// given, stays open in it under the same number.
inline pid_t startProgram(std::vector<std::string> argv, int passFd = -1) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (passFd >= 0) ::fcntl(passFd, F_SETFD, 0);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// A program the test starts (see startProgram), stopped (SIGTERM, then
// waited for) when the object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> argv, int passFd = -1) : pid_(startProgram(std::move(argv), passFd)) {}
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// Runs `argv` to its end (see startProgram) and returns its exit status; -1
// when a signal ended it.
inline int exitStatusOf(std::vector<std::string> argv) {
  int status = 0;
  if (::waitpid(startProgram(std::move(argv)), &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs `command` through the shell and returns its standard output.
inline std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, count);
  ::pclose(pipe);
  return output;
}

}  // namespace dovel::test

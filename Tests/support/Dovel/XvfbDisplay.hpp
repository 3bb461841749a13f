#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "support/Dovel/ChildProcess.hpp"

namespace dovel::test {

// An Xvfb server the test starts on a display number it picks itself.
// `screen` is WIDTHxHEIGHTxDEPTH; window grabs need the whole window on it.
class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "640x480x24") {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                                      "-nolisten", "tcp", "-screen", "0", screen},
                                             fds[1]);
    ::close(fds[1]);
    char digits[32] = {};
    std::size_t length = 0;
    for (ssize_t count; length < sizeof digits - 1 && (count = ::read(fds[0], digits + length, 1)) == 1;) {
      if (digits[length] == '\n') break;
      ++length;
    }
    ::close(fds[0]);
    if (length == 0) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + std::string(digits, length);
  }

  const std::string& name() const { return name_; }

  // Runs xdotool against this display with `arguments`.
  void xdotool(const std::string& arguments) const { outputOf("DISPLAY=" + name_ + " xdotool " + arguments + " 2>&1"); }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace dovel::test

#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace dovel::test {

// Sends this process's standard error to a temporary file while it lives,
// so a test can read the log lines written so far.
class StderrRecorder {
 public:
  StderrRecorder() {
    char pattern[] = "/tmp/dovel-stderr-XXXXXX";
    const int file = ::mkstemp(pattern);
    path_ = pattern;
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(file, 2);
    ::close(file);
  }
  StderrRecorder(const StderrRecorder&) = delete;
  StderrRecorder& operator=(const StderrRecorder&) = delete;
  ~StderrRecorder() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    ::unlink(path_.c_str());
  }

  [[nodiscard]] std::string text() const {
    std::fflush(stderr);
    std::ifstream file(path_);
    std::stringstream all;
    all << file.rdbuf();
    return all.str();
  }

  [[nodiscard]] int count(const std::string& needle) const {
    const auto all = text();
    int found = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++found;
    return found;
  }

 private:
  std::string path_;
  int saved_ = -1;
};

}  // namespace dovel::test

#include "dovel-cli/Console.hpp"

#include <unistd.h>

#include <cstdio>

namespace dovel {
namespace {

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    auto written = ::write(descriptor, text.data(), text.size());
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void note(std::string_view message) { writeAll(STDERR_FILENO, std::string(message) + "\n"); }

void printResult(std::string_view text) {
  std::fflush(stdout);
  writeAll(STDOUT_FILENO, std::string(text) + "\n");
}

int die(std::string_view message) {
  writeAll(STDERR_FILENO, "dovel: " + std::string(message) + "\n");
  return 1;
}

}  // namespace dovel

#pragma once

#include <optional>
#include <string>

namespace dovel::test {

// Sets one environment variable while the object lives, then puts back the
// value it had before (or removes it when it had none). Not thread-safe:
// the environment is process-wide.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment();

 private:
  const std::string name_;
  const std::optional<std::string> previous_;
};

}  // namespace dovel::test

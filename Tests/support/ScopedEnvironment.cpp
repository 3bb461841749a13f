/*
 * Swaps one environment variable in for the object's life, keeping the old value so the destructor
 * restores it or unsets it.
 */
#include "support/ScopedEnvironment.hpp"

#include <stdlib.h>

#include <utility>

namespace dovel::test {

namespace {

std::optional<std::string> currentValue(const std::string& name) {
  const char* value = ::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

// previous_ reads name_ after it was moved in, because members initialise in declaration order and
// name_ comes first.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)), previous_(currentValue(name_)) {
  ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace dovel::test

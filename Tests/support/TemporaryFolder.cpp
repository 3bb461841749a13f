#include "support/TemporaryFolder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace dovel::test {

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
  // mkdtemp makes the folder and picks a name no other test holds, in one step.
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                            std::error_code(errno, std::generic_category()));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace dovel::test

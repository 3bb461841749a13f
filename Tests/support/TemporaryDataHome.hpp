#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace dovel::testing {

// A fresh folder under /tmp that XDG_DATA_HOME points into while the
// object lives, so the support folder is <folder>/data/Dovel.
class TemporaryDataHome {
 public:
  explicit TemporaryDataHome(const std::string& prefix = "dovel-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    folder_ = mkdtemp(pattern.data());
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  }
  TemporaryDataHome(const TemporaryDataHome&) = delete;
  TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;
  ~TemporaryDataHome() {
    unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace dovel::testing

#pragma once

#include <filesystem>
#include <string_view>

namespace dovel::test {

// A fresh folder of its own under the system's temporary folder, named
// `<prefix>-XXXXXX`, removed with its contents when the object goes.
// Throws std::filesystem::filesystem_error when it cannot be made.
class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string_view prefix = "dovel-test");
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dovel::test

#pragma once

#include <filesystem>
#include <fstream>

namespace dovel::test {

// While it lives, `folder` is a plain file and its contents wait beside it,
// so that every write into the folder fails, for root too (whom permission
// bits do not stop). The folder comes back as it was when the object goes.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::filesystem::path folder) : folder_(std::move(folder)), away_(folder_) {
    away_ += ".away";
    std::filesystem::rename(folder_, away_);
    std::ofstream(folder_) << "not a folder";
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  ~UnwritableFolder() {
    std::filesystem::remove(folder_);
    std::filesystem::rename(away_, folder_);
  }

 private:
  const std::filesystem::path folder_;
  std::filesystem::path away_;
};

}  // namespace dovel::test

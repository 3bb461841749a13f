#pragma once

#include <chrono>
#include <string>

namespace dovel {

// Wakes a polling loop early when something changes in the folder that holds
// a file (a save, a rename into place, a touch), so saved edits are picked up
// at once. Without inotify it simply waits the whole time.
class FileWatcher {
 public:
  explicit FileWatcher(const std::string& path);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Returns after `timeout`, or earlier when the folder reports a change.
  void wait(std::chrono::milliseconds timeout);

 private:
  int descriptor_ = -1;
};

}  // namespace dovel

#pragma once

#include <chrono>
#include <string>

namespace dovel {

// Wakes a polling loop early when something changes in the folder that holds
// a file (a save, a rename into place, a touch), so saved edits are picked up
// at once, and tells from those events whether a writer still has the file
// open. Without inotify it simply waits the whole time and knows nothing.
class FileWatcher {
 public:
  explicit FileWatcher(const std::string& path);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Returns after `timeout`, or earlier when the folder reports a change.
  void wait(std::chrono::milliseconds timeout);

  // Takes the events that arrived since the last wait, without waiting.
  void catchUp();

  // Whether change events arrive; without them a writer cannot be seen.
  [[nodiscard]] bool watching() const { return descriptor_ >= 0; }

  // True from the moment the file is created, truncated or written until
  // its writer closes it (or another file is moved into its place), as far
  // as the events taken by the last wait or catch-up tell.
  [[nodiscard]] bool writerOpen() const { return writerOpen_; }

 private:
  int descriptor_ = -1;
  std::string name_;  // the file's name within its folder
  bool writerOpen_ = false;
};

}  // namespace dovel

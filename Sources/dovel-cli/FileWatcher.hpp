#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace dovel {

// Wakes a polling loop early when the file changes (a save, a rename into
// place, a touch), so saved edits are picked up at once, and tells from
// those events whether a writer still has the file open. A symbolic link is
// followed: the link's folder and its target's are both watched. Changes to
// other files in those folders do not wake the loop. Without inotify it
// simply waits the whole time and knows nothing.
class FileWatcher {
 public:
  explicit FileWatcher(const std::string& path);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Returns after `timeout`, or earlier when an event concerns the file.
  void wait(std::chrono::milliseconds timeout);

  // Takes the events that arrived since the last wait, without waiting;
  // returns whether any concerned the file.
  bool catchUp();

  // Whether change events arrive; without them a writer cannot be seen.
  [[nodiscard]] bool watching() const { return descriptor_ >= 0; }

  // True from the moment the file is created, truncated or written until
  // its writer closes it (or another file is moved into its place), as far
  // as the events taken by the last wait or catch-up tell.
  [[nodiscard]] bool writerOpen() const { return writerOpen_; }

 private:
  // Watches the file itself (its target, for a link); again after it was replaced.
  void watchFile();

  struct FolderWatch {
    int watch;
    std::string name;  // the file's name within that folder
  };

  std::string path_;
  int descriptor_ = -1;
  std::vector<FolderWatch> folders_;
  int fileWatch_ = -1;
  bool writerOpen_ = false;
};

}  // namespace dovel

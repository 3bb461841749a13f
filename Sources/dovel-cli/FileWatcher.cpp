#include "dovel-cli/FileWatcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace dovel {

FileWatcher::FileWatcher(const std::string& path) {
  descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0) return;
  auto folder = std::filesystem::path(path).parent_path();
  if (folder.empty()) folder = ".";
  // Whole-folder events also catch editors that save by renaming a new file
  // over the old one. Plain modifications are left out: the close that ends
  // a write follows them.
  constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ATTRIB | IN_DELETE;
  if (::inotify_add_watch(descriptor_, folder.c_str(), events) < 0) {
    ::close(descriptor_);
    descriptor_ = -1;
  }
}

FileWatcher::~FileWatcher() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void FileWatcher::wait(std::chrono::milliseconds timeout) {
  pollfd watched{descriptor_, POLLIN, 0};
  // With no descriptor poll() is a plain sleep; an interrupted wait just ends early.
  ::poll(descriptor_ >= 0 ? &watched : nullptr, descriptor_ >= 0 ? 1 : 0, static_cast<int>(timeout.count()));
  if (descriptor_ < 0) return;
  char events[4096];
  while (::read(descriptor_, events, sizeof events) > 0) {
  }
}

}  // namespace dovel

#include "dovel-cli/FileWatcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace dovel {

FileWatcher::FileWatcher(const std::string& path) {
  descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0) return;
  std::filesystem::path file(path);
  name_ = file.filename().string();
  auto folder = file.parent_path();
  if (folder.empty()) folder = ".";
  // Whole-folder events also catch editors that save by renaming a new file
  // over the old one. Modifications mark a writer at work (a truncating
  // open, a write) until the close that ends it.
  constexpr std::uint32_t events =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE;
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
  ::poll(watching() ? &watched : nullptr, watching() ? 1 : 0, static_cast<int>(timeout.count()));
  catchUp();
}

void FileWatcher::catchUp() {
  if (!watching()) return;
  alignas(inotify_event) char buffer[4096];
  // Bounded, so a folder written without pause cannot hold the loop here.
  for (int reads = 0; reads < 64; ++reads) {
    auto got = ::read(descriptor_, buffer, sizeof buffer);
    if (got <= 0) return;
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      if (event->len == 0 || name_ != event->name) continue;
      if (event->mask & (IN_CREATE | IN_MODIFY)) writerOpen_ = true;
      // A close ends the write; a file moved in was written elsewhere; a
      // file deleted or moved away has no writer here any more.
      if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) writerOpen_ = false;
    }
  }
}

}  // namespace dovel

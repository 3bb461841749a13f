#include "dovel-cli/FileWatcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace dovel {

FileWatcher::FileWatcher(const std::string& path) : path_(path) {
  descriptor_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor_ < 0) return;
  // The folder reports names that appear, go or are closed after writing,
  // which catches editors that save by renaming a new file over the old
  // one. Writes themselves come from the file's own watch, so a busy
  // neighbour in the folder wakes nobody.
  constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
  std::vector<std::filesystem::path> places{path};
  std::error_code error;
  if (auto target = std::filesystem::canonical(path, error); !error) places.push_back(target);
  for (const auto& place : places) {
    auto folder = place.parent_path();
    if (folder.empty()) folder = ".";
    int watch = ::inotify_add_watch(descriptor_, folder.c_str(), events);
    if (watch < 0) continue;
    FolderWatch entry{watch, place.filename().string()};
    bool known = std::any_of(folders_.begin(), folders_.end(), [&](const FolderWatch& other) {
      return other.watch == watch && other.name == entry.name;
    });
    if (!known) folders_.push_back(std::move(entry));
  }
  if (folders_.empty()) {
    ::close(descriptor_);
    descriptor_ = -1;
    return;
  }
  watchFile();
}

FileWatcher::~FileWatcher() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void FileWatcher::watchFile() {
  // Follows a link to its target. Modifications mark a writer at work (a
  // truncating open, a write) until the close that ends it.
  int watch = ::inotify_add_watch(descriptor_, path_.c_str(), IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE);
  if (watch < 0) return;
  // The replaced file may live on under another name; its events are no longer ours.
  if (fileWatch_ >= 0 && fileWatch_ != watch) ::inotify_rm_watch(descriptor_, fileWatch_);
  fileWatch_ = watch;
}

void FileWatcher::wait(std::chrono::milliseconds timeout) {
  if (!watching()) {
    // A plain sleep; an interrupted wait just ends early.
    ::poll(nullptr, 0, static_cast<int>(timeout.count()));
    return;
  }
  auto until = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd watched{descriptor_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
      catchUp();
      return;
    }
    // Events about other files are taken and the wait goes on.
    if (catchUp()) return;
  }
}

bool FileWatcher::catchUp() {
  if (!watching()) return false;
  bool concerned = false;
  alignas(inotify_event) char buffer[4096];
  // Bounded, so a folder written without pause cannot hold the loop here.
  for (int reads = 0; reads < 64; ++reads) {
    auto got = ::read(descriptor_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (char* at = buffer; at < buffer + got;) {
      auto* event = reinterpret_cast<inotify_event*>(at);
      at += sizeof(inotify_event) + event->len;
      bool inFolder = event->len > 0 && std::any_of(folders_.begin(), folders_.end(), [&](const FolderWatch& folder) {
                        return folder.watch == event->wd && folder.name == event->name;
                      });
      if (!inFolder && event->wd != fileWatch_) continue;
      concerned = true;
      // A new file under the name: watch it in place of the old one.
      if (inFolder && (event->mask & (IN_CREATE | IN_MOVED_TO))) watchFile();
      if (event->mask & (IN_CREATE | IN_MODIFY)) writerOpen_ = true;
      // A close ends the write; a file moved in was written elsewhere; a
      // file deleted or moved away has no writer here any more.
      if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) writerOpen_ = false;
    }
  }
  return concerned;
}

}  // namespace dovel

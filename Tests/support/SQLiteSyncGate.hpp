#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace dovel::test {

// Lets a test hold SQLite's file syncs: a commit waits at its sync while the
// gate is held, as on a slow disk. Installing it makes SQLite's default file
// system the system one with every sync passing the gate first; it stays for
// the rest of the process, as databases opened through it need it.
class SQLiteSyncGate {
 public:
  static SQLiteSyncGate& installed() {
    static SQLiteSyncGate gate;
    return gate;
  }

  // Syncs wait from now until the hold is released or ends.
  class Hold {
   public:
    explicit Hold(SQLiteSyncGate& gate) : gate_(&gate) { gate.setHeld(true); }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release() {
      if (gate_) std::exchange(gate_, nullptr)->setHeld(false);
    }

   private:
    SQLiteSyncGate* gate_;
  };

  [[nodiscard]] Hold hold() { return Hold(*this); }

  // True while a sync waits at the gate.
  bool holdingASync() {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

 private:
  // The system's file methods with xSync passing the gate; standard layout,
  // so that a file's methods pointer leads back to the original ones.
  struct GatedMethods {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* original;
  };

  SQLiteSyncGate() : system_(sqlite3_vfs_find(nullptr)), vfs_(*system_) {
    vfs_.zName = "dovel-test-sync-gate";
    vfs_.pNext = nullptr;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }

  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto& gate = installed();
    const int result = gate.system_->xOpen(gate.system_, name, file, flags, outFlags);
    if (result == SQLITE_OK && file->pMethods) file->pMethods = &gate.gated(file->pMethods)->methods;
    return result;
  }

  static int sync(sqlite3_file* file, int flags) {
    installed().pass();
    return reinterpret_cast<const GatedMethods*>(file->pMethods)->original->xSync(file, flags);
  }

  GatedMethods* gated(const sqlite3_io_methods* original) {
    std::lock_guard lock(mutex_);
    auto& entry = gatedMethods_[original];
    if (!entry) {
      entry = std::make_unique<GatedMethods>(GatedMethods{*original, original});
      entry->methods.xSync = &sync;
    }
    return entry.get();
  }

  void setHeld(bool held) {
    {
      std::lock_guard lock(mutex_);
      held_ = held;
    }
    changed_.notify_all();
  }

  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
  }

  sqlite3_vfs* const system_;
  sqlite3_vfs vfs_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
  std::map<const sqlite3_io_methods*, std::unique_ptr<GatedMethods>> gatedMethods_;
};

}  // namespace dovel::test

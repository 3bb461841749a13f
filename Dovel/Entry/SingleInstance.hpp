#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace dovel {

// One running application per user: the first instance holds a lock file
// and listens on a local socket beside it; a later one asks it to show its
// window and leaves. A lock left by a process that died is taken over.
// Lives on the GUI thread.
class SingleInstance : public QObject {
 public:
  // `folder` holds "dovel.lock" and "dovel.sock": the user's runtime folder.
  explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True when this process is the first: it then calls `onShowRequest`
  // each time a later instance starts. False when another instance runs;
  // that one has been asked to show its window.
  bool claim(std::function<void()> onShowRequest);

 private:
  void tellRunningInstance();

  const QString socketPath_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
};

// The folder for the lock and the socket: $XDG_RUNTIME_DIR, else the
// support folder.
QString runtimeFolder();

}  // namespace dovel

/*
 * Keeps one running instance per user through a lock file and a local socket in one folder. claim
 * takes the lock without waiting. The winner clears any leftover socket and listens; a later
 * launch that fails to get the lock connects, writes "show" and leaves.
 */
#include "Dovel/Entry/SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>

#include <cstdlib>

#include "Dovel/Core/AppLog.hpp"
#include "DovelKit/Config/SupportFolder.hpp"

namespace dovel {

namespace {

constexpr char showRequest[] = "show\n";

}  // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), socketPath_(folder + "/dovel.sock"), lock_(folder + "/dovel.lock") {
  // A lock is stale only when its process is gone, however old it is.
  lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim(std::function<void()> onShowRequest) {
  // tryLock(0) does not wait, so a second launch never blocks on the first one.
  if (!lock_.tryLock(0)) {
    tellRunningInstance();
    return false;
  }
  // The lock is ours, so a socket file left there belongs to a dead instance.
  QLocalServer::removeServer(socketPath_);
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // If listening fails, this process still counts as the first and runs, but later launches cannot
  // reach it.
  if (!server_->listen(socketPath_)) {
    appLog().error("cannot listen for later launches on " + socketPath_.toStdString() + ": " +
                   server_->errorString().toStdString());
    return true;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this, onShowRequest = std::move(onShowRequest)] {
    while (auto* connection = server_->nextPendingConnection()) {
      connect(connection, &QLocalSocket::readyRead, connection, [connection, onShowRequest] {
        // Any read that contains "show" triggers the callback; the connection is then closed and
        // deleted once it has disconnected.
        if (connection->readAll().contains("show")) onShowRequest();
        connection->disconnectFromServer();
      });
      connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    }
  });
  return true;
}

void SingleInstance::tellRunningInstance() {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  // Waits up to 2000 ms; a holder that is not listening yet gets no request.
  if (!socket.waitForConnected(2000)) {
    appLog().info("another instance holds the lock but does not answer; it shows its window once it runs");
    return;
  }
  socket.write(showRequest);
  socket.waitForBytesWritten(2000);
  socket.disconnectFromServer();
}

QString runtimeFolder() {
  // XDG_RUNTIME_DIR is used only when it is an absolute path; otherwise the support folder is
  // used, and the temporary folder if even that is unknown.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') return runtime;
  if (auto support = supportFolderPath()) return QString::fromStdString(support->string());
  return QDir::tempPath();
}

}  // namespace dovel

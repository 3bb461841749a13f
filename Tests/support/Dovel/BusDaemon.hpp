#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/Dovel/ChildProcess.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {

// A dbus-daemon the test starts, stopped when the object goes. It counts as
// up once it answers a call, not once its socket file is there: the daemon
// makes the file before it listens, and a busy machine can hold it between
// the two long enough for a client to be refused.
class BusDaemon {
 public:
  // Starts dbus-daemon with `arguments`, which make it listen on `address`,
  // and waits, with a busy machine's room, until a call there is answered.
  BusDaemon(std::string address, std::vector<std::string> arguments)
      : address_(std::move(address)), daemon_(withProgram(std::move(arguments))) {
    answers_ = eventually([&] { return answersACall(); });
  }

  const std::string& address() const { return address_; }
  // Whether the bus answered before the wait gave up.
  bool answers() const { return answers_; }

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "dbus-daemon");
    return arguments;
  }
  // A round trip: the daemon's own id, asked for as any client asks.
  bool answersACall() const {
    return exitStatusOf({"dbus-send", "--bus=" + address_, "--print-reply", "--dest=org.freedesktop.DBus",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"}) == 0;
  }

  std::string address_;
  ChildProcess daemon_;
  bool answers_ = false;
};

}  // namespace dovel::test

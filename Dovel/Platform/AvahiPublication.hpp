#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DovelKit/Base/Expected.hpp"

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;
struct AvahiTimeout;

namespace dovel {

// One DNS-SD service to announce on the local network.
struct ServiceAdvert {
  std::string name;  // cut to the 63 bytes DNS-SD allows, at a character edge
  std::string type;  // "_dovel._tcp", without the trailing point
  std::uint16_t port = 0;
};

// What the daemon reports about a publication. Each runs on the Avahi poll
// thread; none may destroy the publication that calls it.
struct PublicationEvents {
  // Published, under this name (the daemon's renaming after a collision
  // included).
  std::function<void(const std::string& name)> established;
  // The publication failed or the daemon went away; or `giveUpAfter` passed
  // before the first report.
  std::function<void(const std::string& reason)> failed;
};

// One service published through the Avahi daemon, with a connection and a
// poll thread of its own; renamed on a name collision; withdrawn when
// destroyed. Thread-safe; destroy it from any thread but the poll thread.
class AvahiPublication {
 public:
  // Connects and publishes. Without a daemon (or without its bus) the error
  // is the daemon's reason and nothing runs.
  static Expected<std::unique_ptr<AvahiPublication>, std::string> start(
      ServiceAdvert advert, PublicationEvents events,
      std::optional<std::chrono::milliseconds> giveUpAfter = std::nullopt);

  AvahiPublication(const AvahiPublication&) = delete;
  AvahiPublication& operator=(const AvahiPublication&) = delete;
  ~AvahiPublication();

  // Withdraws the service now and silences the events; the connection stays
  // until destruction. Callable from the events too.
  void withdraw();

 private:
  AvahiPublication(ServiceAdvert advert, PublicationEvents events);

  static void clientChanged(AvahiClient* client, int state, void* self);
  static void groupChanged(AvahiEntryGroup* group, int state, void* self);
  static void gaveUp(AvahiTimeout* timeout, void* self);
  void addServiceLocked(AvahiClient* client);  // requires the poll lock
  void failLocked(const std::string& reason);  // requires the poll lock
  void withdrawLocked();                       // requires the poll lock

  AvahiThreadedPoll* poll_ = nullptr;
  AvahiClient* client_ = nullptr;
  // State below is touched only with the poll lock held (or on its thread).
  ServiceAdvert advert_;
  PublicationEvents events_;
  AvahiEntryGroup* group_ = nullptr;
  AvahiTimeout* giveUp_ = nullptr;
  bool withdrawn_ = false;  // no service and no more events
};

}  // namespace dovel

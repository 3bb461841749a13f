/*
 * Publishes the hub's service through an AvahiPublication and records the name the daemon reports
 * back. publish calls stop first, so at most one publication exists. The publication's events run
 * on Avahi's thread and only set or clear advertisedName_ under nameMutex_. stop moves the
 * publication out under mutex_, destroys it outside that lock, then clears the name.
 */
#include "Dovel/Platform/BonjourAdvertiser.hpp"

#include "DovelKit/Protocol/DovelProtocol.hpp"

namespace dovel {

BonjourAdvertiser::BonjourAdvertiser(LogSink log) : log_(std::move(log)) {}

BonjourAdvertiser::~BonjourAdvertiser() { stop(); }

void BonjourAdvertiser::publish(const std::string& name, std::uint16_t port) {
  // Runs before mutex_ is taken, because stop takes mutex_ itself.
  stop();
  std::lock_guard lock(mutex_);
  PublicationEvents events{
      .established =
          [this](const std::string& published) {
            std::lock_guard nameLock(nameMutex_);
            advertisedName_ = published;
          },
      .failed =
          [this](const std::string& reason) {
            {
              std::lock_guard nameLock(nameMutex_);
              advertisedName_.reset();
            }
            if (log_) log_("Bonjour advertising failed: " + reason);
          },
  };
  auto started = AvahiPublication::start({name, std::string(DovelProtocol::mdnsServiceType), port}, std::move(events));
  if (!started) {
    if (!loggedNoDaemon_ && log_) {
      log_("Bonjour advertising skipped: " + started.error() +
           ". Devices can still pair with the QR code; start avahi-daemon to let them find this computer by name.");
    }
    // Set whether or not a line was logged, so later publish calls without a daemon stay silent.
    loggedNoDaemon_ = true;
    return;
  }
  publication_ = std::move(*started);
}

void BonjourAdvertiser::stop() {
  std::unique_ptr<AvahiPublication> withdrawn;
  {
    std::lock_guard lock(mutex_);
    withdrawn = std::move(publication_);
  }
  withdrawn.reset();  // stops the poll thread; no event runs after this
  std::lock_guard nameLock(nameMutex_);
  advertisedName_.reset();
}

std::optional<std::string> BonjourAdvertiser::advertisedName() const {
  std::lock_guard nameLock(nameMutex_);
  return advertisedName_;
}

}  // namespace dovel

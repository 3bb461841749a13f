/*
 * Runs a throw-away Avahi publication as a local network probe and answers granted once it ends.
 * waiting_ holds the pending answer and also marks a probe as running. finish is reached from the
 * probe's events or from a failed start; it takes the answer under mutex_ exactly once and
 * withdraws the probe. The AvahiPublication object itself is destroyed later, off Avahi's thread.
 */
#include "Dovel/Platform/LocalNetworkAuthorization.hpp"

#include <string>

namespace dovel {

LocalNetworkAuthorization::LocalNetworkAuthorization(LogSink log, std::chrono::milliseconds timeout)
    : log_(std::move(log)), timeout_(timeout) {}

LocalNetworkAuthorization::~LocalNetworkAuthorization() {
  std::unique_ptr<AvahiPublication> probe;
  {
    std::lock_guard lock(mutex_);
    probe = std::move(probe_);
  }
}

void LocalNetworkAuthorization::requestAuthorization(std::function<void(bool)> answer) {
  std::unique_ptr<AvahiPublication> previous;
  bool running = false;
  {
    std::lock_guard lock(mutex_);
    running = static_cast<bool>(waiting_);
    if (!running) {
      waiting_ = std::move(answer);
      previous = std::move(probe_);
    }
  }
  // A second request is refused at once and leaves the running probe and its answer untouched.
  if (running) return answer(false);
  previous.reset();  // the last probe's connection, withdrawn already

  PublicationEvents events{
      .established = [this](const std::string&) { finish(nullptr); },
      .failed = [this](const std::string& reason) { finish(reason.c_str()); },
  };
  auto started = AvahiPublication::start({"DovelPrivacyProbe", "_dovel-probe._tcp", 7891}, std::move(events), timeout_);
  if (!started) return finish(started.error().c_str());
  auto probe = std::move(*started);
  {
    std::lock_guard lock(mutex_);
    // An empty waiting_ here means finish already ran, so the probe is destroyed below instead of
    // stored.
    if (waiting_) {
      probe_ = std::move(probe);
      return;
    }
  }
  // The probe finished before start returned; it goes here, off Avahi's
  // thread, which is the only place it may go.
  probe.reset();
}

void LocalNetworkAuthorization::finish(const char* problem) {
  std::function<void(bool)> answer;
  {
    std::lock_guard lock(mutex_);
    if (!waiting_) return;
    answer = std::move(waiting_);
    waiting_ = nullptr;
    if (probe_) probe_->withdraw();
  }
  if (problem && log_)
    log_(std::string("Local network probe: ") + problem + "; carrying on, as Linux asks no permission");
  answer(true);
}

}  // namespace dovel

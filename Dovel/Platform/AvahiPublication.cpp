/*
 * Publishes one DNS-SD service through the Avahi daemon on a poll thread of its own. start()
 * creates the poll, the client and an optional give-up timeout, then starts the thread; from then
 * on, client and entry-group callbacks drive publication with the poll lock held. A running client
 * adds the service to an entry group, collisions rename and re-add it, and establishment cancels
 * the timeout and reports the name. withdraw() takes the lock unless already in a callback, and
 * withdrawn_ silences later callbacks.
 */
#include "Dovel/Platform/AvahiPublication.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace dovel {

namespace {

// Set while this thread runs one of our callbacks, where the poll lock is
// already held and must not be taken again.
thread_local bool insideCallback = false;

// Marks this thread as inside a callback for the scope's lifetime; withdraw() reads the mark to
// decide whether to lock.
struct CallbackScope {
  CallbackScope() { insideCallback = true; }
  ~CallbackScope() { insideCallback = false; }
};

// DNS-SD labels hold at most 63 bytes; a cut never splits a character.
std::string serviceName(std::string name) {
  constexpr std::size_t maxBytes = 63;
  if (name.size() <= maxBytes) return name;
  std::size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  name.resize(end);
  return name;
}

}  // namespace

AvahiPublication::AvahiPublication(ServiceAdvert advert, PublicationEvents events)
    : advert_(std::move(advert)), events_(std::move(events)) {
  advert_.name = serviceName(std::move(advert_.name));
}

Expected<std::unique_ptr<AvahiPublication>, std::string> AvahiPublication::start(
    ServiceAdvert advert, PublicationEvents events, std::optional<std::chrono::milliseconds> giveUpAfter) {
  std::unique_ptr<AvahiPublication> publication(new AvahiPublication(std::move(advert), std::move(events)));
  publication->poll_ = avahi_threaded_poll_new();
  if (!publication->poll_) return std::string("cannot create Avahi's poll thread");
  int error = 0;
  {
    // The client reports its first state before avahi_client_new returns.
    CallbackScope scope;
    publication->client_ = avahi_client_new(
        avahi_threaded_poll_get(publication->poll_), AvahiClientFlags(0),
        [](AvahiClient* client, AvahiClientState state, void* self) { clientChanged(client, state, self); },
        publication.get(), &error);
  }
  // Returning here destroys the publication, whose destructor frees the poll.
  if (!publication->client_) return std::string(avahi_strerror(error));
  if (giveUpAfter) {
    timeval when{};
    // Registered before the poll thread starts, so no lock is needed; if it fires first, gaveUp
    // reports failure.
    avahi_elapse_time(&when, static_cast<unsigned>(giveUpAfter->count()), 0);
    const AvahiPoll* api = avahi_threaded_poll_get(publication->poll_);
    publication->giveUp_ = api->timeout_new(api, &when, &AvahiPublication::gaveUp, publication.get());
  }
  if (avahi_threaded_poll_start(publication->poll_) < 0) return std::string("cannot start Avahi's poll thread");
  return publication;
}

AvahiPublication::~AvahiPublication() {
  // The poll thread stops first, so no callback runs while the client is freed.
  if (poll_) avahi_threaded_poll_stop(poll_);
  if (client_) avahi_client_free(client_);  // frees the entry group as well
  if (poll_) avahi_threaded_poll_free(poll_);
}

void AvahiPublication::withdraw() {
  if (insideCallback) return withdrawLocked();
  avahi_threaded_poll_lock(poll_);
  withdrawLocked();
  avahi_threaded_poll_unlock(poll_);
}

void AvahiPublication::withdrawLocked() {
  withdrawn_ = true;
  if (group_) avahi_entry_group_free(group_);
  group_ = nullptr;
  // Cancelling the give-up timeout keeps a late failure report from following the withdrawal.
  if (giveUp_) avahi_threaded_poll_get(poll_)->timeout_free(giveUp_);
  giveUp_ = nullptr;
}

void AvahiPublication::failLocked(const std::string& reason) {
  // Clearing the timeout keeps gaveUp from reporting again after this failure.
  if (giveUp_) avahi_threaded_poll_get(poll_)->timeout_free(giveUp_);
  giveUp_ = nullptr;
  if (events_.failed) events_.failed(reason);
}

void AvahiPublication::addServiceLocked(AvahiClient* client) {
  if (withdrawn_) return;
  // The group is made once and reused; collisions and client state changes reset it rather than
  // free it.
  if (!group_)
    group_ = avahi_entry_group_new(
        client,
        [](AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) { groupChanged(group, state, self); }, this);
  if (!group_) return failLocked(avahi_strerror(avahi_client_errno(client)));
  // A collision while adding takes Avahi's alternative name and retries until the add no longer
  // collides.
  for (;;) {
    int result = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                               advert_.name.c_str(), advert_.type.c_str(), nullptr, nullptr,
                                               advert_.port, nullptr);
    if (result == AVAHI_ERR_COLLISION) {
      char* alternative = avahi_alternative_service_name(advert_.name.c_str());
      advert_.name = alternative;
      avahi_free(alternative);
      continue;
    }
    // Commits only after a successful add; an error from either step is reported through
    // failLocked.
    if (result >= 0) result = avahi_entry_group_commit(group_);
    if (result < 0) failLocked(avahi_strerror(result));
    return;
  }
}

void AvahiPublication::clientChanged(AvahiClient* client, int state, void* self) {
  CallbackScope scope;
  auto* publication = static_cast<AvahiPublication*>(self);
  switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
      // Adds only when nothing is published yet, so a client running again after a reset
      // republishes without adding twice.
      if (!publication->group_ || avahi_entry_group_is_empty(publication->group_))
        publication->addServiceLocked(client);
      break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
      // The host name changes: publish again once the daemon runs.
      if (publication->group_) avahi_entry_group_reset(publication->group_);
      break;
    case AVAHI_CLIENT_FAILURE:
      if (!publication->withdrawn_) publication->failLocked(avahi_strerror(avahi_client_errno(client)));
      break;
    default:
      break;
  }
}

void AvahiPublication::groupChanged(AvahiEntryGroup* group, int state, void* self) {
  CallbackScope scope;
  auto* publication = static_cast<AvahiPublication*>(self);
  if (publication->withdrawn_) return;
  publication->group_ = group;  // the group reports once before avahi_entry_group_new returns
  switch (state) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
      // Established: the give-up timeout is cancelled, so it can no longer report failure.
      if (publication->giveUp_) avahi_threaded_poll_get(publication->poll_)->timeout_free(publication->giveUp_);
      publication->giveUp_ = nullptr;
      if (publication->events_.established) publication->events_.established(publication->advert_.name);
      break;
    case AVAHI_ENTRY_GROUP_COLLISION: {
      // The group's own collision renames the service and re-adds it to the reset group;
      // established then reports the new name.
      char* alternative = avahi_alternative_service_name(publication->advert_.name.c_str());
      publication->advert_.name = alternative;
      avahi_free(alternative);
      avahi_entry_group_reset(group);
      publication->addServiceLocked(avahi_entry_group_get_client(group));
      break;
    }
    case AVAHI_ENTRY_GROUP_FAILURE:
      publication->failLocked(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
      break;
    default:
      break;
  }
}

void AvahiPublication::gaveUp(AvahiTimeout*, void* self) {
  CallbackScope scope;
  auto* publication = static_cast<AvahiPublication*>(self);
  if (publication->withdrawn_) return;
  // Reached only while the timeout is registered, that is, before establishment, withdrawal or an
  // earlier failure.
  publication->failLocked("no answer from the Avahi daemon in time");
}

}  // namespace dovel

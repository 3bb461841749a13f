/*
 * Takes one /control socket from awaitingResponse to subscribed, rejected or ended. Outbound text
 * comes first from pending_ (the challenge, the answer and the catch-up) and only then from the
 * subscription's queue, so handshake messages always precede broadcasts. The authentication
 * deadline is checked when a message arrives and in isFinished; wakeAt and closeBy give the kernel
 * the times to look again and to close.
 */
#include "DovelServer/Channels/ControlChannel.hpp"

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "DovelKit/Models/ControlAuth.hpp"
#include "DovelServer/Base/HubLog.hpp"
#include "DovelServer/Pairing/PairingService.hpp"

namespace dovel {

namespace {

// ControlAuth is not a ControlMessage, so it is encoded here, with the same logged "{}" fallback
// as ControlBroadcaster::text.
std::string encodedMessage(const ControlAuth& message) {
  auto encoded = encodeJSON(message);
  if (!encoded) {
    hubLog().error("control-message encode failed: " + encoded.error().description);
    return "{}";
  }
  return std::move(*encoded);
}

std::string encodedMessage(const ControlMessage& message) { return ControlBroadcaster::text(message); }

}  // namespace

ControlChannel::ControlChannel(std::shared_ptr<PairingService> pairing, ActiveWidgetFor activeWidgetFor,
                               std::shared_ptr<ControlBroadcaster> broadcaster, std::function<double()> now,
                               Clock::duration authTimeout)
    : pairing_(std::move(pairing)),
      activeWidgetFor_(std::move(activeWidgetFor)),
      broadcaster_(std::move(broadcaster)),
      now_(std::move(now)),
      nonce_(DovelCrypto::makeToken()),
      authDeadline_(Clock::now() + authTimeout) {
  // The challenge is queued at construction, so it is the first text sent; the same nonce_ is
  // later checked against the response.
  pending_.push_back(encodedMessage(ControlAuth{controlauth::Challenge{nonce_}}));
}

ControlChannel::~ControlChannel() { end(); }

std::optional<ControlChannel::Clock::time_point> ControlChannel::wakeAt() {
  // Only a channel still waiting has a deadline to enforce.
  if (state_ != State::awaitingResponse) return std::nullopt;
  return authDeadline_;
}

std::optional<ControlChannel::Clock::time_point> ControlChannel::closeBy() {
  // Until accepted, however fast the peer sends or however little it reads.
  if (state_ == State::subscribed || state_ == State::ended) return std::nullopt;
  // With the default 10 s time-out and the 2 s grace, a waiting or rejected channel is closed by
  // 12 s after it was made.
  return authDeadline_ + closingGrace;
}

void ControlChannel::checkDeadline() {
  if (state_ != State::awaitingResponse || Clock::now() < authDeadline_) return;
  // No answer: a socket that never authenticates must not be kept.
  pending_.clear();
  // Clearing pending_ drops an unsent challenge, and no Rejected message is queued, so isFinished
  // reports true at once.
  state_ = State::rejected;
}

void ControlChannel::received(std::string message, bool binary) {
  checkDeadline();
  // Any message after the first, or one that arrives past the deadline, is ignored.
  if (state_ != State::awaitingResponse) return;
  // A binary message, an undecodable one, one that is not a Response, and a failed HMAC check all
  // get the same Rejected answer.
  if (binary) return reject();
  auto decoded = decodeJSON<ControlAuth>(message);
  if (!decoded) return reject();
  const auto* response = std::get_if<controlauth::Response>(&*decoded);
  if (!response) return reject();
  // Verification uses this channel's nonce and the time from now_.
  if (!pairing_->verifyControlResponse(response->deviceId, response->mac, nonce_, now_())) return reject();
  accept(response->deviceId);
}

void ControlChannel::reject() {
  pending_.push_back(encodedMessage(ControlAuth{controlauth::Rejected{}}));
  // isFinished stays false until the queued Rejected answer has been taken.
  state_ = State::rejected;
}

void ControlChannel::accept(const std::string& deviceId) {
  pending_.push_back(encodedMessage(ControlAuth{controlauth::Accepted{}}));
  // Registered before the catch-up is read: a change made meanwhile is then
  // either in what is read or queued behind it, never lost in between (it
  // may come twice). Everything queued goes out after the catch-up.
  subscription_ = broadcaster_->register_(deviceId);
  // SetActiveWidget is queued only when a widget comes back. Appearance is queued only once it has
  // been set, while MacReady is always queued, and it reads false until set.
  if (auto widgetId = activeWidgetFor_(deviceId)) {
    pending_.push_back(encodedMessage(ControlMessage{control::SetActiveWidget{*widgetId}}));
  }
  if (auto dark = broadcaster_->currentAppearanceDark()) {
    pending_.push_back(encodedMessage(ControlMessage{control::Appearance{*dark}}));
  }
  pending_.push_back(encodedMessage(ControlMessage{control::MacReady{broadcaster_->currentMacReady()}}));
  state_ = State::subscribed;
}

std::optional<SharedText> ControlChannel::tryNext() {
  if (!pending_.empty()) {
    // Queued text is wrapped in a shared string, so it has the same type as broadcast texts.
    auto text = std::make_shared<const std::string>(std::move(pending_.front()));
    pending_.pop_front();
    return text;
  }
  // Before acceptance there is no subscription, so only pending_ is drained.
  if (!subscription_) return std::nullopt;
  auto message = subscription_->messages->tryPop();
  if (!message) return std::nullopt;
  return sharedText(*message);
}

bool ControlChannel::isFinished() {
  checkDeadline();
  if (!pending_.empty()) return false;
  if (state_ == State::rejected || state_ == State::ended) return true;
  // A subscribed channel finishes once its queue reports finished, for example after closeChannels
  // or a byte overflow.
  return subscription_ && subscription_->messages->isFinished();
}

void ControlChannel::notifyWhenReady(std::function<void()> ready) {
  if (!pending_.empty() || isFinished() || !subscription_) {
    // Before the subscription only an inbound message brings news, and the
    // kernel looks again after each one.
    if (!pending_.empty() || isFinished()) ready();
    return;
  }
  // The callback waits on the subscription queue; end cancels it.
  subscription_->messages->notifyWhenReady(std::move(ready));
}

void ControlChannel::end() {
  // The destructor calls end as well, so an explicit end followed by destruction unregisters only
  // once.
  if (state_ == State::ended) return;
  state_ = State::ended;
  pending_.clear();
  if (subscription_) {
    subscription_->messages->cancelNotify();
    // Unregistering may clear the device's open widget when this was its last channel.
    broadcaster_->unregister(subscription_->id);
  }
}

}  // namespace dovel

#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DovelKit/JSON/RecordFields.hpp"
#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelKit/Net/ControlChannelClient.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "support/Eventually.hpp"

namespace dovel::test {

// A device as the project's device-side clients make one: it pairs with a
// hub over TLS, pinned to the hub's certificate, then keeps its control
// channel open on a thread of its own and writes down every message.
class TestDevice {
 public:
  // Pairs; `paired()` tells whether the hub took the token.
  TestDevice(std::string baseURL, std::string fingerprint, const std::string& pairingToken, std::string deviceId)
      : baseURL_(std::move(baseURL)), fingerprint_(std::move(fingerprint)), deviceId_(std::move(deviceId)) {
    auto answer = DovelClient(baseURL_, fingerprint_, std::nullopt, nullptr)
                      .pair(PairRequest{pairingToken, deviceId_, "Desk " + deviceId_, "ipad"});
    if (answer) sessionToken_ = answer->sessionToken;
  }
  ~TestDevice() { disconnect(); }
  TestDevice(const TestDevice&) = delete;
  TestDevice& operator=(const TestDevice&) = delete;

  [[nodiscard]] bool paired() const { return sessionToken_.has_value(); }
  [[nodiscard]] const std::string& deviceId() const { return deviceId_; }
  [[nodiscard]] const std::string& baseURL() const { return baseURL_; }
  [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }
  [[nodiscard]] std::string sessionToken() const { return sessionToken_.value_or(""); }
  // The device's calls to the hub, with its session token.
  [[nodiscard]] DovelClient client() const {
    return DovelClient(baseURL_, fingerprint_, sessionToken_.value_or(""), nullptr);
  }

  // Opens the control channel; returns once the hub has accepted it (false
  // when it did not within a few seconds). After `disconnect`, or once the
  // hub has ended the channel, it opens a new one.
  bool connect() {
    disconnect();
    {
      std::lock_guard lock(mutex_);
      accepted_ = false;
      ended_ = false;
    }
    WebSocketOptions options;
    options.openTimeout = std::chrono::seconds(5);
    ControlChannelClient channel(baseURL_, fingerprint_, sessionToken_.value_or(""), deviceId_, nullptr, options);
    thread_ = std::jthread([this, channel](std::stop_token stop) {
      channel.connectAndListen(
          [this](const ControlMessage& message) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message);
          },
          [this] {
            std::lock_guard lock(mutex_);
            accepted_ = true;
          },
          stop);
      std::lock_guard lock(mutex_);
      ended_ = true;
    });
    return waitFor([this] { return accepted_ || ended_; }) && accepted();
  }
  void disconnect() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  [[nodiscard]] bool accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Whether the hub has ended the channel (or it failed to open).
  [[nodiscard]] bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }
  // The messages so far, each as its JSON text.
  [[nodiscard]] std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messagesLocked();
  }
  // Waits a few seconds until `count` messages have come in all.
  bool heardAtLeast(std::size_t count) const {
    return waitFor([&] { return messages_.size() >= count; });
  }
  // Waits a few seconds for a message with this JSON text.
  bool received(const std::string& text) const {
    return waitFor([&] {
      for (const auto& message : messagesLocked()) {
        if (message == text) return true;
      }
      return false;
    });
  }

 private:
  std::vector<std::string> messagesLocked() const {  // requires mutex_
    std::vector<std::string> texts;
    for (const auto& message : messages_) {
      auto text = encodeJSON(message);
      texts.push_back(text ? *text : "?");
    }
    return texts;
  }
  template <class Condition>
  bool waitFor(Condition condition) const {
    return eventually(
        [&] {
          std::lock_guard lock(mutex_);
          return condition();
        },
        std::chrono::seconds(5));
  }

  const std::string baseURL_;
  const std::string fingerprint_;
  const std::string deviceId_;
  std::optional<std::string> sessionToken_;
  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  std::vector<ControlMessage> messages_;
  bool accepted_ = false;
  bool ended_ = false;
  std::jthread thread_;  // last: joined before the state it writes goes
};

}  // namespace dovel::test

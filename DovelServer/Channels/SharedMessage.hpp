#pragma once

#include <memory>
#include <string>

#include "DovelServer/Http/Streaming.hpp"

namespace dovel {

// One broadcast as every subscriber gets it: the value and the text that goes
// on the wire, encoded once and shared by every queue that holds it.
template <class T>
struct EncodedMessage {
  T value;
  std::string text;
};

template <class T>
using SharedMessage = std::shared_ptr<const EncodedMessage<T>>;

template <class T>
SharedMessage<T> makeSharedMessage(T value, std::string text) {
  return std::make_shared<const EncodedMessage<T>>(EncodedMessage<T>{std::move(value), std::move(text)});
}

// The message's text, keeping the whole message alive.
template <class T>
SharedText sharedText(const SharedMessage<T>& message) {
  return SharedText(message, &message->text);
}

}  // namespace dovel

/*
 * Turns the answer to one relayed request into sealed, length-prefixed frames. A stage of opening,
 * body or ended gates each call, so the head comes once and chunks and the fin only after it.
 */
#include "DovelKit/Relay/RelayE2EAnswer.hpp"

namespace dovel {

using RelayE2E::FrameType;

std::optional<Bytes> RelayE2EAnswer::head(int status, const RelayE2E::Headers& headers) {
  if (stage_ != Stage::opening) return std::nullopt;
  stage_ = Stage::body;
  return seal(FrameType::head, RelayE2E::encodeHead(status, headers));
}

std::optional<Bytes> RelayE2EAnswer::chunk(const Bytes& body) {
  if (stage_ != Stage::body) return std::nullopt;
  return seal(FrameType::chunk, body);
}

std::optional<Bytes> RelayE2EAnswer::fin() {
  if (stage_ != Stage::body) return std::nullopt;
  auto sealed = seal(FrameType::fin, {});
  // Set whether or not sealing succeeded, so nothing can follow the fin.
  stage_ = Stage::ended;
  return sealed;
}

std::vector<Bytes> RelayE2EAnswer::failure() {
  std::vector<Bytes> frames;
  if (auto head = this->head(502, {})) {
    frames.push_back(std::move(*head));
    if (auto fin = this->fin()) frames.push_back(std::move(*fin));
  }
  // Set in every case, also when a head was already out and nothing was sealed, so every later
  // call returns nothing.
  stage_ = Stage::ended;
  return frames;
}

std::optional<Bytes> RelayE2EAnswer::seal(FrameType type, const Bytes& plaintext) {
  auto sealed = outbound_.seal(type, plaintext);
  // Once the counters are spent nothing can follow, not even the fin: the
  // device reads a cut answer.
  if (!sealed) {
    stage_ = Stage::ended;
    return std::nullopt;
  }
  return sealed->lengthPrefixed();
}

}  // namespace dovel

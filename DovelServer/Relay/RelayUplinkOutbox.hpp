#pragma once

// The uplink's own: how a request stream's frames reach the link, for the
// files that make its answers.

#include <optional>
#include <string>
#include <vector>

#include "DovelKit/Relay/RelayE2EPeer.hpp"
#include "DovelServer/Relay/RelayUplink.hpp"

namespace dovel {

// One request stream's frames, on the link it came on. What is added waits
// for the next flush, which writes it as one batch and waits until the link
// has taken it: a short answer leaves in one write at once, a large one a
// piece at a time, each piece in its turn among the streams' pieces and its
// grant given back once it is written. Once a flush failed (the link is
// gone), nothing more is sent.
struct RelayUplink::Outbox {
  RelayUplink& uplink;
  const std::int64_t id;
  const Link link;
  const std::stop_token stop;
  std::vector<std::string> texts;
  std::size_t bytes = 0;
  std::vector<RelayAnswerBudget::Grant> grants;
  bool failed = false;

  bool add(RelayFrame frame, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    if (failed) return false;
    auto text = frame.encode();
    frame = {};  // only the text waits for the link
    if (!text) return false;
    bytes += text->size();
    texts.push_back(std::move(*text));
    if (grant) grants.push_back(std::move(*grant));
    return bytes < answerPieceBytes || flush();
  }
  bool flush() {
    if (failed) return false;
    if (texts.empty()) return true;
    std::optional<RelayAnswerBudget::Grant> turn;
    if (bytes >= answerPieceBytes) {
      turn = uplink.answerBudget_.takeLinkTurn(stop);
      // Stopped while it waited: the piece is let go, the stream's end
      // still goes out.
      if (!turn) return clear(), false;
    }
    failed = !uplink.sendFrames(link, std::move(texts));
    clear();
    return !failed;
  }
  void clear() {
    texts.clear();
    bytes = 0;
    grants.clear();
  }
  bool send(RelayFrame frame) { return add(std::move(frame)) && flush(); }
};

// Adds the frames of one opened request's answer to its outbox, each as a
// chunk; false once one was refused by the answer or not written (the link
// is gone).
struct RelayUplink::Sealer {
  RelayE2EAnswer& answer;
  Outbox& outbox;

  bool head(int status, const RelayE2E::Headers& headers) { return add(answer.head(status, headers)); }
  // Each copy of the piece (plain, sealed, base64, JSON) is let go once the
  // next is made, so that one piece costs about its size at a time; its
  // grant is held until the link has taken it.
  bool chunk(Bytes body, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    auto sealed = answer.chunk(body);
    body = Bytes();
    return add(std::move(sealed), std::move(grant));
  }
  bool fin() { return add(answer.fin()); }
  void failure() {
    for (auto& sealed : answer.failure()) {
      if (!add(std::move(sealed))) return;
    }
  }
  bool flush() { return outbox.flush(); }
  bool add(std::optional<Bytes> sealed, std::optional<RelayAnswerBudget::Grant> grant = std::nullopt) {
    if (!sealed) return false;
    auto frame = RelayFrame::chunk(outbox.id, *sealed);
    sealed.reset();
    return outbox.add(std::move(frame), std::move(grant));
  }
};

}  // namespace dovel

// Relay end-to-end frames on any bytes: decoding, opening, the stream
// splitter and the request and head messages inside frames. A sealed frame
// opens to its plaintext, and any changed byte keeps it from opening.

#include "DovelKit/Relay/RelayE2EFrame.hpp"
#include "DovelKit/Relay/RelayE2EMessages.hpp"
#include "FuzzCheck.hpp"
#include "support/FrameForge.hpp"

using namespace dovel;
using namespace dovel::RelayE2E;
using fuzz::check;

namespace {

// A single fixed key serves both for sealing and for opening arbitrary decoded frames, so runs are
// reproducible.
constexpr Key kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                      17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void checkDecoded(const Bytes& input) {
  auto frame = Frame::decode(input);
  if (!frame) return;
  // Any bytes that decode must re-encode byte for byte, so decoding accepts only one encoding per
  // frame; the open result is discarded and only needs to return.
  check(frame->encoded() == input, "a decoded frame encodes to its bytes");
  (void)frame->open(kKey);
}

void checkSealed(const Bytes& input) {
  // The frame type comes from the first byte modulo 5, for example byte 12 gives type 2, and an
  // empty input gives type 0.
  auto type = static_cast<FrameType>(input.empty() ? 0 : input[0] % 5);
  SessionId session{};
  // The session id copies the leading input bytes and stays zero past the end of shorter inputs.
  for (std::size_t i = 0; i < session.size() && i < input.size(); ++i) session[i] = input[i];
  // The request id and counter are derived from the input length, for example 3 bytes gives reqId
  // 7963307283 and counter 3.
  std::uint64_t reqId = input.size() * 2654435761u;
  auto counter = static_cast<std::uint32_t>(input.size());
  auto sealed = FrameForge::seal(type, session, reqId, counter, input, kKey);
  auto decoded = Frame::decode(sealed.encoded());
  check(decoded && decoded->type == type && decoded->sessionId == session && decoded->reqId == reqId &&
            decoded->counter == counter,
        "a sealed frame decodes to its header");
  auto opened = decoded->open(kKey);
  check(opened && *opened == input, "a sealed frame opens to its plaintext");

  auto bytes = sealed.encoded();
  auto at = input.empty() ? 0 : (input.back() * 7919u + input.size()) % bytes.size();
  // Flipping the low bit of one byte of the encoded frame is acceptable only if the frame then
  // fails either to decode or to open.
  bytes[at] ^= 0x01;
  auto changed = Frame::decode(bytes);
  check(!changed || !changed->open(kKey), "a changed frame does not open");
}

void checkParser(const Bytes& input) {
  FrameParser whole;
  auto all = whole.push(input);
  FrameParser pieces;
  std::vector<Bytes> frames;
  bool failed = false;
  // The piece size is 1 to 7 bytes, taken from the first byte, for example 10 gives 10 % 7 + 1 =
  // 4.
  std::size_t step = input.empty() ? 1 : input[0] % 7 + 1;
  // Feeding stops at the first failed push, matching the whole-input parser, which fails once.
  for (std::size_t at = 0; at < input.size() && !failed; at += step) {
    auto some = pieces.push(input.data() + at, std::min(step, input.size() - at));
    if (!some)
      failed = true;
    else
      frames.insert(frames.end(), some->begin(), some->end());
  }
  check(bool(all) != failed, "a stream fails the same whole or in pieces");
  // On success, both parsers must return the same frames and keep the same unfinished tail
  // buffered.
  if (all) check(*all == frames && whole.buffered() == pieces.buffered(), "a stream splits the same in pieces");
}

// The same bytes are tried as a request and as a head; whatever decodes is rebuilt from its fields
// and must decode back field for field.
void checkMessages(const Bytes& input) {
  if (auto request = decodeReq(input)) {
    auto again = decodeReq(encodeReq(request->method, request->path, request->headers, request->body));
    check(again && again->method == request->method && again->path == request->path &&
              again->headers == request->headers && again->body == request->body,
          "a request message round trip");
  }
  if (auto head = decodeHead(input)) {
    auto again = decodeHead(encodeHead(head->status, head->headers));
    check(again && again->status == head->status && again->headers == head->headers, "a head message round trip");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes input(data, data + size);
  checkDecoded(input);
  checkSealed(input);
  checkParser(input);
  checkMessages(input);
  return 0;
}

// The bytes one connection sends, read as the hub's plain and TLS sessions
// read them: the kernel's RequestReader (its read buffer, Beast's request
// parser and every limit on heads, bodies, chunk framing and trailers), one
// request after another until the peer is refused or its bytes run out.
//
// The input is:
//   <p><l><bytes the peer sends...>
// where p sets the size of each read (1 to 256 bytes, or as much as fits),
// and l the body limit every request's route allows (0, 100, 4096 or the
// hub's 1 MiB, in its low two bits).
//
// Properties: the buffer never holds more than its maximum, nor more than a
// head or a chunk's framing and one read; a read always has room while more
// is wanted; a body that is read whole is within its limit, and as long as
// its Content-Length says.

#include <algorithm>
#include <array>
#include <cstring>

#include "DovelServer/Http/HttpTypes.hpp"
#include "DovelServer/Kernel/RequestReader.hpp"
#include "FuzzCheck.hpp"

using namespace dovel;
using namespace dovel::kernel;
using fuzz::check;

namespace {

constexpr std::array<std::size_t, 4> kBodyLimits = {0, 100, 4096, kRequestBodyLimit};

// The peer's bytes, handed over one read at a time.
class Peer {
 public:
  Peer(std::string_view bytes, std::size_t readSize) : bytes_(bytes), readSize_(readSize) {}

  // One read into the reader; false once the peer has nothing more to send.
  bool sendInto(RequestReader& reader) {
    if (bytes_.empty()) return false;
    auto space = reader.space();
    check(space.size() > 0, "a reader that wants more has room for it");
    const std::size_t n = std::min({readSize_, space.size(), bytes_.size()});
    std::memcpy(space.data(), bytes_.data(), n);
    reader.received(n);
    bytes_.remove_prefix(n);
    check(reader.buffered() <= reader.maximumBuffered(), "the buffer stays within its maximum");
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t readSize_;
};

// Parses until `parse` stops asking for more or the peer runs dry.
template <class Parse>
ReadProgress readUntilSettled(RequestReader& reader, Peer& peer, Parse parse) {
  auto progress = parse();
  while (progress == ReadProgress::needMore && peer.sendInto(reader)) progress = parse();
  return progress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t readSize = data[0] == 0 ? RequestReader::kReadSize : data[0];
  const std::size_t limit = kBodyLimits[data[1] & 3];
  Peer peer(fuzz::text(data + 2, size - 2), readSize);
  RequestReader reader;

  for (;;) {
    const auto head = readUntilSettled(reader, peer, [&] { return reader.parseHead(); });
    check(reader.buffered() <= RequestReader::kHeaderLimit + RequestReader::kReadSize,
          "a head holds at most its limit and one read");
    if (head != ReadProgress::done) return 0;  // refused, or the peer left

    auto& parser = reader.parser();
    const auto declared = parser.content_length();
    const bool hasBody = parser.chunked() || (declared && *declared > 0);
    if (!hasBody) continue;
    const auto body = readUntilSettled(reader, peer, [&] {
      const auto progress = reader.parseBody(limit);
      check(reader.maximumBuffered() <= RequestReader::kHeaderLimit + limit + RequestReader::kReadSize,
            "the buffer's maximum is a head, the body's limit and one read");
      if (progress == ReadProgress::needMore && parser.chunked()) {
        check(reader.buffered() <= RequestReader::kChunkFramingLimit + RequestReader::kReadSize,
              "chunk framing held at once stays within its limit and one read");
      }
      return progress;
    });
    if (body != ReadProgress::done) return 0;
    const auto& received = parser.get().body();
    check(received.size() <= limit, "a body read whole is within its limit");
    if (declared) check(received.size() == *declared, "a declared body is read to its length");
  }
}

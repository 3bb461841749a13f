/*
 * Tests for RequestReader, which is fed bytes either through space() then received() or through
 * take(), then asked with parseHead() and parseBody() how far one request has got. The feed helper
 * drives that loop the way a slow peer would, and records the last progress of each stage and the
 * most bytes ever buffered. One table of cases checks that every head, chunk-extension, trailer
 * and body limit ends in the expected state without the buffer outgrowing its bound. The other
 * tests check that bytes past one request stay for the next, and that the buffer is released once
 * everything has been parsed.
 */
#include "DovelServer/Kernel/RequestReader.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace dovel::kernel {
namespace {

// 64 * 1024 = 65536, so the declared length of 65537 and the chunks of 0x8000 + 0x8001 = 65537
// bytes are each one byte over.
constexpr std::size_t kBodyLimit = 64 * 1024;

// body stays needMore whenever the head never finished, because parseBody is not called until
// then.
struct Fed {
  ReadProgress head = ReadProgress::needMore;
  ReadProgress body = ReadProgress::needMore;
  std::size_t mostBuffered = 0;
  bool overMaximum = false;
};

// Hands `bytes` to a reader a few at a time, as a slow peer sends them, and
// reads the body within kBodyLimit once the head is in.
Fed feed(RequestReader& reader, std::string_view bytes, std::size_t piece = 997) {
  Fed fed;
  // Returns the progress of whichever stage ran last: parseHead until it reports done, then
  // parseBody on every later call.
  auto step = [&] {
    if (fed.head != ReadProgress::done) {
      fed.head = reader.parseHead();
      if (fed.head != ReadProgress::done) return fed.head;
    }
    fed.body = reader.parseBody(kBodyLimit);
    return fed.body;
  };
  auto progress = step();
  // Stops at the first result other than needMore, so bytes after a malformed or tooLarge result
  // are never handed over.
  while (progress == ReadProgress::needMore && !bytes.empty()) {
    auto space = reader.space();
    EXPECT_GT(space.size(), 0u);
    // With the default piece of 997, a 1 MiB input arrives in about 1052 writes, each no bigger
    // than the reader's free space.
    const std::size_t n = std::min({piece, space.size(), bytes.size()});
    std::memcpy(space.data(), bytes.data(), n);
    reader.received(n);
    bytes.remove_prefix(n);
    // Sampled right after received() and before parsing consumes anything, so this is the peak the
    // reader had to hold.
    fed.mostBuffered = std::max(fed.mostBuffered, reader.buffered());
    fed.overMaximum |= reader.buffered() > reader.maximumBuffered();
    progress = step();
  }
  return fed;
}

std::string chunkedHead() { return "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"; }

struct Case {
  const char* name;
  std::string bytes;
  ReadProgress head;
  ReadProgress body;
};

TEST(RequestReader, KeepsEveryLimitWhateverThePeerSends) {
  const std::string endless(1024 * 1024, 'e');
  const std::vector<Case> cases = {
      {"no body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", ReadProgress::done, ReadProgress::done},
      {"endless head", "GET / HTTP/1.1\r\nX-Long: " + endless, ReadProgress::malformed, ReadProgress::needMore},
      {"long extension", chunkedHead() + "3;a=" + std::string(7000, 'v') + "\r\nabc\r\n0\r\n\r\n", ReadProgress::done,
       ReadProgress::done},
      {"endless extension", chunkedHead() + "3;a=" + endless, ReadProgress::done, ReadProgress::malformed},
      {"long trailer", chunkedHead() + "0\r\nX-T: " + std::string(7000, 't') + "\r\n\r\n", ReadProgress::done,
       ReadProgress::done},
      {"endless trailer", chunkedHead() + "3\r\nabc\r\n0\r\nX-T: " + endless, ReadProgress::done,
       ReadProgress::malformed},
      {"endless trailer lines",
       chunkedHead() + "0\r\n" +
           [] {
             std::string lines;
             while (lines.size() < 1024 * 1024) lines += "X-T: t\r\n";
             return lines;
           }(),
       ReadProgress::done, ReadProgress::malformed},
      {"bad chunk size", chunkedHead() + "zz\r\n", ReadProgress::done, ReadProgress::malformed},
      {"chunks over the limit", chunkedHead() + "8000\r\n" + std::string(0x8000, 'a') + "\r\n8001\r\n" + endless,
       ReadProgress::done, ReadProgress::tooLarge},
      {"declared over the limit", "POST /p HTTP/1.1\r\nContent-Length: 65537\r\n\r\n" + endless, ReadProgress::done,
       ReadProgress::tooLarge},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    RequestReader reader;
    const auto fed = feed(reader, entry.bytes);
    EXPECT_EQ(fed.head, entry.head);
    EXPECT_EQ(fed.body, entry.body);
    EXPECT_FALSE(fed.overMaximum);
    // A limit may be crossed by up to one read, so the bound allows the header limit plus one
    // kReadSize.
    EXPECT_LE(fed.mostBuffered, RequestReader::kHeaderLimit + RequestReader::kReadSize);
  }
}

// A piece of 4096 delivers all three requests in one write, feed stops once the first body is
// done, and the later heads are parsed from bytes that are already buffered.
TEST(RequestReader, KeepsWhatCameAfterARequestForTheNext) {
  RequestReader reader;
  const auto fed = feed(reader,
                        "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /b HTTP/1.1\r\n\r\n"
                        "GET /c HTTP/1.1\r\n\r\n\x81\x80",
                        4096);
  ASSERT_EQ(fed.body, ReadProgress::done);
  EXPECT_EQ(reader.parser().get().body(), "abc");
  ASSERT_EQ(reader.parseHead(), ReadProgress::done);
  EXPECT_EQ(reader.parser().get().target(), "/b");
  ASSERT_EQ(reader.parseHead(), ReadProgress::done);
  EXPECT_EQ(reader.parser().get().target(), "/c");
  // The two bytes after the third head are not a request, and stay unparsed for whatever reads
  // next.
  EXPECT_EQ(reader.unparsed(), "\x81\x80");
}

// A kept-alive connection waits for its next request holding no buffer: the
// reader takes bytes read elsewhere and gives its memory back once the parser
// has taken them all.
TEST(RequestReader, HoldsNoBufferWhileNothingWaitsToBeParsed) {
  RequestReader reader;
  EXPECT_EQ(reader.parseHead(), ReadProgress::needMore);
  EXPECT_EQ(reader.held(), 0u);
  EXPECT_EQ(reader.room(), RequestReader::kReadSize);

  const std::string request = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
  // These ten bytes, "POST /a HT", are not yet a whole request line.
  reader.take(request.substr(0, 10));
  EXPECT_EQ(reader.parseHead(), ReadProgress::needMore);
  EXPECT_GT(reader.held(), 0u);
  EXPECT_LT(reader.held(), RequestReader::kReadSize);
  reader.take(request.substr(10));
  ASSERT_EQ(reader.parseHead(), ReadProgress::done);
  ASSERT_EQ(reader.parseBody(kBodyLimit), ReadProgress::done);
  EXPECT_EQ(reader.parser().get().body(), "abc");
  // The parser took every byte, so the reader holds nothing even though it was just used.
  EXPECT_EQ(reader.held(), 0u);

  // The same once a request came through space(), as plain connections read.
  EXPECT_EQ(feed(reader, "GET /b HTTP/1.1\r\n\r\n").head, ReadProgress::done);
  EXPECT_EQ(reader.held(), 0u);
  // Parsing with nothing buffered leaves the reader holding no memory.
  EXPECT_EQ(reader.parseHead(), ReadProgress::needMore);
  EXPECT_EQ(reader.held(), 0u);
}

}  // namespace
}  // namespace dovel::kernel

#include "DovelServer/Kernel/RequestReader.hpp"

#include <algorithm>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>

namespace dovel::kernel {

namespace http = boost::beast::http;
using boost::beast::error_code;

RequestReader::RequestReader() { buffer_.max_size(kHeaderLimit + kReadSize); }

boost::asio::mutable_buffer RequestReader::space() { return buffer_.prepare(room()); }

void RequestReader::received(std::size_t bytes) { buffer_.commit(bytes); }

std::size_t RequestReader::room() const {
  return std::min(kReadSize, buffer_.max_size() - std::min(buffer_.size(), buffer_.max_size()));
}

void RequestReader::take(std::string_view bytes) {
  const auto target = buffer_.prepare(std::min(bytes.size(), room()));
  std::memcpy(target.data(), bytes.data(), target.size());
  buffer_.commit(target.size());
}

ReadProgress RequestReader::parseHead() {
  if (!parser_ || parser_->is_header_done()) {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(boost::none);  // the route's, once the head is routed
    readingBody_ = false;
    // What came after the last request stays: at most one read.
    buffer_.max_size(std::max(kHeaderLimit + kReadSize, buffer_.size()));
  }
  const auto error = feed();
  if (parser_->is_header_done()) return ReadProgress::done;
  return refusedOrMore(error);
}

ReadProgress RequestReader::parseBody(std::size_t limit) {
  if (!readingBody_) {
    readingBody_ = true;
    parser_->body_limit(limit);
    parser_->eager(true);
    buffer_.max_size(std::max(kHeaderLimit + limit + kReadSize, buffer_.size()));
  }
  // The parser checks a declared length only against the limit the head had.
  if (const auto declared = parser_->content_length(); declared && *declared > limit) return ReadProgress::tooLarge;
  const auto error = parser_->is_done() ? error_code{} : feed();
  if (parser_->is_done()) return ReadProgress::done;
  if (error == http::error::body_limit) return ReadProgress::tooLarge;
  // The parser takes every byte of chunk data it is given: what it leaves is
  // a chunk's size line, or the last chunk and its trailer, still unfinished.
  if (!error || error == http::error::need_more) {
    if (parser_->chunked() && buffer_.size() > kChunkFramingLimit) return ReadProgress::malformed;
  }
  return refusedOrMore(error);
}

std::string RequestReader::unparsed() const { return boost::beast::buffers_to_string(buffer_.data()); }

error_code RequestReader::feed() {
  error_code error;
  auto finished = [this] { return readingBody_ ? parser_->is_done() : parser_->is_header_done(); };
  while (!finished() && buffer_.size() > 0) {
    const std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error || used == 0) break;
  }
  // Nothing left to parse: the memory goes until the peer sends again.
  if (buffer_.size() == 0) buffer_.shrink_to_fit();
  return error;
}

ReadProgress RequestReader::refusedOrMore(error_code error) {
  if (error && error != http::error::need_more) return ReadProgress::malformed;
  if (buffer_.size() >= buffer_.max_size()) return ReadProgress::tooLarge;
  return ReadProgress::needMore;
}

}  // namespace dovel::kernel

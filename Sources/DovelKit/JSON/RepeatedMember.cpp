/*
 * Finds the first member key that repeats within one JSON object by running Boost.JSON's event
 * parser over the text, without building a tree. The handler keeps a stack with one entry per open
 * array or object, and each object entry holds the set of keys seen so far and the key now being
 * read. When a key is already in its object's set, the handler records the path from the top, sets
 * an error and returns false, which ends the parse at that point. repeatedMember makes one
 * write_some call over the whole line and returns whatever the handler recorded; a parse that
 * fails before any repeat leaves it empty.
 */
#include "DovelKit/JSON/RepeatedMember.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <set>
#include <vector>

#include "DovelKit/JSON/RecordCoding.hpp"

namespace dovel {

namespace {

using boost::json::error_code;
using boost::json::string_view;

// Keeps, for every object open, the keys seen so far in it.
class RepeatFinder {
 public:
  // Stored as -1 in a size_t, these become the largest size_t, so the handler places no limit of
  // its own on sizes.
  static constexpr std::size_t max_array_size = -1;
  static constexpr std::size_t max_object_size = -1;
  static constexpr std::size_t max_string_size = -1;
  static constexpr std::size_t max_key_size = -1;

  // Set at most once, at the first repeat, because the parse stops there.
  std::optional<std::string> repeated;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    open_.push_back({false, {}, {}});
    return true;
  }
  bool on_array_end(std::size_t, error_code&) {
    open_.pop_back();
    return true;
  }
  bool on_object_begin(error_code&) {
    open_.push_back({true, {}, {}});
    return true;
  }
  bool on_object_end(std::size_t, error_code&) {
    open_.pop_back();
    return true;
  }
  bool on_string_part(string_view, std::size_t, error_code&) { return true; }
  bool on_string(string_view, std::size_t, error_code&) { return true; }
  // A long or split key can arrive in several parts; key_ collects them until on_key delivers the
  // last one.
  bool on_key_part(string_view s, std::size_t, error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code& ec) {
    key_.append(s.data(), s.size());
    auto& object = open_.back();
    // A failed insert means a duplicate key. current is set before path() so that the path ends
    // with the repeated key: for {"a":{"b":1,"b":2}} the stack holds a then b, giving "a.b".
    if (!object.keys.insert(key_).second) {
      object.current = key_;
      repeated = path();
      // Found: the parse stops here.
      ec = boost::json::error::extra_data;
      return false;
    }
    // key_ is cleared after the move so the next key starts from empty text.
    object.current = std::move(key_);
    key_.clear();
    return true;
  }
  bool on_number_part(string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
  bool on_double(double, string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

 private:
  struct Open {
    bool isObject;
    std::set<std::string, std::less<>> keys;
    std::string current;  // the key whose value is being read
  };

  // Arrays add "[]" with no dot, and objects add "." before their key unless the text is still
  // empty. For example, {"a":[{"b":1,"b":2}]} gives "a[].b", and [{"x":{"y":1,"y":2}}] gives
  // "[].x.y".
  std::string path() const {
    std::string text;
    for (const auto& open : open_) {
      if (!open.isObject) {
        text += "[]";
        continue;
      }
      if (!text.empty()) text += '.';
      text += open.current;
    }
    return text;
  }

  std::vector<Open> open_;
  std::string key_;
};

}  // namespace

std::optional<std::string> repeatedMember(std::string_view line) {
  boost::json::parse_options options;
  // Text nested deeper than these two limits combined fails the parse, so no repeat is reported
  // below that depth.
  options.max_depth = kMaxValueNesting + kMaxWrapperNesting;
  boost::json::basic_parser<RepeatFinder> parser(options);
  error_code ec;
  // more=false marks the text as the whole document. The error code is not read, because only the
  // handler's result matters here.
  parser.write_some(false, line.data(), line.size(), ec);
  return parser.handler().repeated;
}

}  // namespace dovel

/*
 * Formats seconds since 1970 as localized text through ICU formatters created for the default
 * locale.
 */
#include "dovel-cli/LocalizedTime.hpp"

#include <chrono>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

namespace dovel {
namespace {

std::string format(icu::DateFormat* formatter, double secondsSince1970) {
  if (!formatter) return {};
  // The factory hands back a new formatter that the caller owns; wrapping it frees it on return.
  std::unique_ptr<icu::DateFormat> owned(formatter);
  icu::UnicodeString text;
  // ICU dates count milliseconds: 1.5 seconds becomes 1500.
  owned->format(secondsSince1970 * 1000.0, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string localizedDateTime(double secondsSince1970) {
  return format(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort),
                secondsSince1970);
}

std::string localizedTimeOfDay(double secondsSince1970) {
  return format(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium), secondsSince1970);
}

double currentTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace dovel

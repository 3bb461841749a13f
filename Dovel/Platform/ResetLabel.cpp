/*
 * Turns a reset time into the widget's short English label. calendarIn opens an ICU Gregorian
 * calendar in the named zone, or in the default zone when none is given, and hands it back in a
 * unique_ptr whose deleter closes it. resetLabel sets that calendar to the instant, reads the
 * hour, minute and weekday, and formats the text itself. An ICU failure or a non-finite time gives
 * an empty string.
 */
#include "Dovel/Platform/ResetLabel.hpp"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace dovel {

namespace {

struct CalendarCloser {
  void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};

// The zone name is converted from UTF-8 to UTF-16 for ICU. The buffer holds one unit per input
// byte plus one, which is enough because UTF-16 never needs more units than UTF-8 needs bytes. A
// failed conversion or open returns null, and resetLabel turns that into an empty label.
std::unique_ptr<UCalendar, CalendarCloser> calendarIn(const std::optional<std::string>& zone) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<UChar> zoneId;
  if (zone) {
    zoneId.resize(zone->size() + 1);
    int32_t length = 0;
    u_strFromUTF8(zoneId.data(), static_cast<int32_t>(zoneId.size()), &length, zone->data(),
                  static_cast<int32_t>(zone->size()), &status);
    if (U_FAILURE(status)) return nullptr;
    // Trim to the converted length so ucal_open gets exactly the zone id's units.
    zoneId.resize(length);
  }
  // A null zone id with length 0 asks ICU for the default time zone.
  UCalendar* calendar = ucal_open(zone ? zoneId.data() : nullptr, zone ? static_cast<int32_t>(zoneId.size()) : 0,
                                  "en_US_POSIX", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) return nullptr;
  return std::unique_ptr<UCalendar, CalendarCloser>(calendar);
}

}  // namespace

std::string resetLabel(double time, bool withDay, const std::optional<std::string>& zone) {
  auto calendar = calendarIn(zone);
  if (!calendar || !std::isfinite(time)) return "";
  UErrorCode status = U_ZERO_ERROR;
  // ICU takes milliseconds. The status carries through the three gets, so one check afterwards
  // covers them all.
  ucal_setMillis(calendar.get(), time * 1000.0, &status);
  const int32_t hour = ucal_get(calendar.get(), UCAL_HOUR_OF_DAY, &status);
  const int32_t minute = ucal_get(calendar.get(), UCAL_MINUTE, &status);
  const int32_t weekday = ucal_get(calendar.get(), UCAL_DAY_OF_WEEK, &status);  // 1 is Sunday
  if (U_FAILURE(status) || weekday < 1 || weekday > 7) return "";

  static constexpr std::array<const char*, 7> dayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Hour 15 and minute 5 give 3:05pm. Hour 0 gives 12:..am and hour 12 gives 12:..pm.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  std::string clock =
      std::to_string(hour12) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) + (hour < 12 ? "am" : "pm");
  // Weekday 2 (Monday) picks dayNames[1], which gives "Mon, 3:05pm".
  return withDay ? std::string(dayNames[weekday - 1]) + ", " + clock : "Resets " + clock;
}

}  // namespace dovel

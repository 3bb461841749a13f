/*
 * Builds the usage widget's snapshot from a rate-limits JSON file and a stored history. snapshot
 * reads the limits file within a size bound and picks out the five-hour and seven-day window
 * objects. It then loads the history and lets recordUsage update each window's history and return
 * its rates. The history is saved back through an atomic write. Finally each window becomes a
 * payload with its usage, the elapsed share of the window and a reset label. Every call rereads
 * both files, so the history on disk is the only state carried from one call to the next.
 */
#include "Dovel/Platform/UsageCollector.hpp"

#include <algorithm>
#include <system_error>

#include "Dovel/Platform/ResetLabel.hpp"
#include "Dovel/Platform/Rounding.hpp"
#include "Dovel/Platform/UsageHistory.hpp"
#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/JSON/RecordCoding.hpp"
#include "DovelServer/Catalogue/StoreFile.hpp"

namespace dovel {

namespace {

// Files larger than this are refused, both before and after reading.
constexpr std::uintmax_t maxRateLimitsBytes = 1024 * 1024;

// The reading of one window as the file gives it; absent values are none.
struct WindowReading {
  std::optional<double> usedPercentage;
  std::optional<double> resetsAt;

  static WindowReading of(const JSONValue* window) {
    const auto* object = window ? window->ifObject() : nullptr;
    // A missing or non-object window reads as no values at all, and a member that is not a number
    // reads as none, never as 0.
    if (!object) return {};
    auto number = [&](std::string_view key) -> std::optional<double> {
      auto member = object->find(key);
      if (member == object->end() || !member->second.ifNumber()) return std::nullopt;
      return *member->second.ifNumber();
    };
    return {number("used_percentage"), number("resets_at")};
  }
};

const JSONValue* objectMember(const JSONValue::Object& object, std::string_view key) {
  auto member = object.find(key);
  // A member that exists but is not an object counts as absent.
  return member != object.end() && member->second.ifObject() ? &member->second : nullptr;
}

std::optional<JSONValue::Object> readRateLimits(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  // The size is checked before reading so a huge file is not loaded. The contents are checked
  // again after reading, since the file can change in between.
  if (error || size > maxRateLimitsBytes) return std::nullopt;
  auto read = readStoreFile(file);
  if (read.status != StoreFileStatus::found || read.contents.size() > maxRateLimitsBytes) return std::nullopt;
  auto json = JSONValue::fromData(read.contents);
  // A top-level value that is not an object is treated like a missing file.
  if (!json || !json->ifObject()) return std::nullopt;
  return *json->ifObject();
}

std::vector<double> updateWindow(const WindowReading& reading, WinHistory& history, const UsageWindow& window,
                                 double now) {
  // A point is recorded only when both the percentage and the reset time are present. Otherwise
  // the history is left alone and no rates are shown.
  if (!reading.usedPercentage || !reading.resetsAt) return {};
  // A recordUsage result of none also gives no rates.
  return recordUsage(history, window, *reading.usedPercentage, *reading.resetsAt, now).value_or(std::vector<double>{});
}

JSONValue windowPayload(const WindowReading& reading, bool withDay, const std::vector<double>& rates,
                        const UsageWindow& window, double now, const std::optional<std::string>& zone) {
  JSONValue usage;
  if (reading.usedPercentage) usage = roundedTo(*reading.usedPercentage, 1);
  JSONValue time;
  JSONValue resetAt;
  std::string reset;
  if (reading.resetsAt) {
    // The window starts at resetsAt minus its length. With length 100 and resetsAt 1000 it began
    // at 900, so at now 950 the elapsed share is 50%.
    const double elapsed = (now - (*reading.resetsAt - window.length)) / window.length * 100;
    // Before the window starts this shows 0, and after the reset it is capped at 100.
    time = elapsed > 0 ? roundedTo(std::min(elapsed, 100.0), 1) : 0.0;
    resetAt = *reading.resetsAt;
    reset = resetLabel(*reading.resetsAt, withDay, zone);
  }
  return JSONValue::Object{{"usage", std::move(usage)},
                           {"time", std::move(time)},
                           {"reset", std::move(reset)},
                           {"resetAt", std::move(resetAt)},
                           {"rates", JSONValue::Array(rates.begin(), rates.end())}};
}

// A failed save keeps the previous history; the next snapshot tries again.
void saveHistory(const std::filesystem::path& file, const UsageHistory& history, const LogSink& log) {
  auto encoded = encodeJSON(history);
  if (!encoded) return;
  // The folder is created owner-only only when it is missing. An existing folder keeps its mode.
  if (!std::filesystem::exists(file.parent_path())) makeOwnerOnlyFolder(file.parent_path());
  auto failed = writeFileAtomically(file, *encoded, {});
  // A failure is only logged, and only when a log sink is set.
  if (failed && log) log("usage history not saved: " + failed->message);
}

}  // namespace

UsageCollectorFiles UsageCollectorFiles::standard(const std::filesystem::path& home,
                                                  const std::filesystem::path& supportFolder) {
  // With no time zone, the labels use the system's.
  return {home / ".claude" / "dovel-rate-limits.json", supportFolder / "usage-history.json", std::nullopt};
}

UsageCollector::UsageCollector(UsageCollectorFiles files, LogSink log)
    : files_(std::move(files)), log_(std::move(log)) {}

JSONValue UsageCollector::snapshot(double now) {
  auto limits = readRateLimits(files_.rateLimits);
  // A missing, oversized or unparsable file hides the whole widget.
  if (!limits) return JSONValue::Object{{"available", false}};
  const JSONValue* fiveHourObject = objectMember(*limits, "five_hour");
  const JSONValue* sevenDayObject = objectMember(*limits, "seven_day");
  JSONValue capturedAt;
  // captured_at is passed through only when it is a number; otherwise it is null.
  if (auto member = limits->find("captured_at"); member != limits->end() && member->second.ifNumber()) {
    capturedAt = member->second;
  }

  auto stored = readStoreFile(files_.history);
  // A history file that is not found starts from an empty history.
  UsageHistory history =
      stored.status == StoreFileStatus::found ? UsageHistory::decodedOrEmpty(stored.contents) : UsageHistory{};
  const auto fiveHour = WindowReading::of(fiveHourObject);
  const auto sevenDay = WindowReading::of(sevenDayObject);
  const auto rates5 = updateWindow(fiveHour, history.fiveHour, UsageWindow::fiveHour, now);
  const auto rates7 = updateWindow(sevenDay, history.sevenDay, UsageWindow::sevenDay, now);
  // The history is saved on every snapshot, even when neither window recorded a point.
  saveHistory(files_.history, history, log_);

  return JSONValue::Object{
      {"available", fiveHourObject != nullptr || sevenDayObject != nullptr},
      {"current", windowPayload(fiveHour, false, rates5, UsageWindow::fiveHour, now, files_.timeZone)},
      {"weekly", windowPayload(sevenDay, true, rates7, UsageWindow::sevenDay, now, files_.timeZone)},
      {"captured_at", std::move(capturedAt)}};
}

}  // namespace dovel

// watch: publishes a file once, then sends it again on every save.
#include <optional>
#include <variant>
#include <vector>

#include "DovelKit/Crypto/DovelCrypto.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/EscapedSize.hpp"
#include "dovel-cli/FileReading.hpp"
#include "dovel-cli/FileWatcher.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/LocalizedTime.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/WidgetResolver.hpp"

namespace dovel {
namespace {

// Whether updating `widget` with `html` and the options would change nothing.
bool sameAsOnHub(const WidgetManifest& widget, const std::string& html, const std::optional<WidgetIcon>& icon,
                 std::optional<std::int64_t> refresh) {
  return !icon && (!refresh || *refresh == widget.refreshMs) && widget.htmlHash == sha256Hex(html);
}

// A writer that never reports its close (a hard link, a lost event) holds a
// reload back at most this many intervals.
constexpr int kIntervalsBeforeAnUnclosedFileCounts = 5;

// Whether the hub could not be reached at all. Only then is the update sure
// not to have arrived, so sending it again cannot add a second version.
bool unreachable(const ClientFailure& failure) {
  const auto* error = std::get_if<TransportError>(&failure);
  return error && error->kind == TransportErrorKind::cannotConnect;
}

}  // namespace

int runWatch(const Invocation& invocation, std::chrono::milliseconds interval) {
  const auto& path = invocation.positional(0);
  const auto& client = invocation.client;
  auto named = publishedName(invocation, path);
  if (!named) return die(named.error().description);
  const auto& name = *named;
  auto icon = iconOption(invocation);
  if (!icon) return die(icon.error().description);
  auto refresh = invocation.integer("refresh");

  auto listed = client.listWidgets();
  if (!listed) return die(friendly(listed.error()).description);
  // The word finds its widget as every other command's does: one that
  // names two widgets acts on neither.
  auto found = findWidget(name, listed->widgets);
  if (!found) return die(found.error().description);
  const auto& match = *found;
  // A widget found by its id is published again, once deleted, under its own name.
  const auto& republished = match && match->id == name ? match->name : name;

  // Watching starts, and the state is taken, before the first read, so a save
  // made while the first publish runs still counts as a change.
  FileWatcher watcher(path);
  auto seen = fileState(path);
  auto acted = seen;  // the state last read
  auto last = seen ? seen->modified : std::chrono::nanoseconds::min();
  std::string widgetId;
  auto html = readHTML(path);
  if (!html) return die(html.error().description);
  if (!match) {
    PublishWidgetArgs args{
        .name = name, .html = *html, .refreshMs = refresh, .icon = *icon, .source = WidgetSource::cli};
    if (auto tooLarge = escapedTooLarge(path, args)) return die(tooLarge->description);
    auto published = client.publishWidget(args);
    // Taken since the list was read.
    const auto* refused = published ? nullptr : std::get_if<DovelClientError>(&published.error());
    if (refused && refused->kind == DovelClientError::Kind::nameTaken) {
      return die(nameTakenRefusal(*refused, path, client));
    }
    if (!published) return die(friendly(published.error()).description);
    widgetId = published->id;
    note("watching " + shellWord(path) + " → published " + shellWord(name) + " (" + shellWord(widgetId) + ")");
  } else {
    widgetId = match->id;
    // An update that changes nothing would only push a real version out of the history.
    if (!sameAsOnHub(*match, *html, *icon, refresh)) {
      UpdateWidgetArgs args{.id = widgetId, .html = *html, .icon = *icon, .refreshMs = refresh};
      if (auto tooLarge = escapedTooLarge(path, args)) return die(tooLarge->description);
      auto updated = client.updateWidget(args);
      if (!updated) return die(friendly(updated.error()).description);
    }
    note("watching " + shellWord(path) + " → updating existing " + shellWord(name) + " (" + shellWord(widgetId) + ")");
  }
  note("save the file to reload on the phone · Ctrl-C to stop");
  std::string published = std::move(*html);
  // A save the hub could not be reached for; it goes again until the hub takes it.
  std::optional<std::string> unsent;

  // Set when the widget is gone from the hub: every later save would fail the same way.
  bool deleted = false;
  // A reload sends code only; the widget keeps its icon and interval.
  auto reload = [&](std::string current, bool again) {
    UpdateWidgetArgs args{.id = widgetId, .html = std::move(current)};
    if (auto tooLarge = escapedTooLarge(path, args)) {
      note("! reload failed: " + tooLarge->description);
      unsent.reset();
      return;
    }
    auto updated = client.updateWidget(args);
    if (updated) {
      published = std::move(args.html);
      unsent.reset();
      note("· reloaded " + localizedTimeOfDay(currentTime()));
      return;
    }
    const auto* error = std::get_if<DovelClientError>(&updated.error());
    deleted = error && *error == DovelClientError::http(404);
    if (deleted) return;
    bool retry = unreachable(updated.error());
    if (!again || !retry) {
      note("! reload failed: " + friendly(updated.error()).description +
           (retry ? " — sent again once the hub answers" : ""));
    }
    unsent = retry ? std::optional(std::move(args.html)) : std::nullopt;
  };
  auto stopDeleted = [&] {
    std::vector<ShownOption> options;
    if (invocation.option("name") || republished != name) options.push_back({"--name", republished});
    return die(shellWord(republished) + " (" + shellWord(widgetId) +
               ") was deleted on the hub, so the watch stops — `" + suggestedCommand("watch", {path}, options) +
               "` publishes it again");
  };

  // When the file was last seen to change: it counts as settled once it has
  // stayed the same for a whole interval.
  auto changedAt = std::chrono::steady_clock::now();
  while (true) {
    watcher.wait(interval);
    auto previous = seen;
    seen = fileState(path);
    if (seen != previous) changedAt = std::chrono::steady_clock::now();
    // An older time (an older copy moved into place) is no change; the same
    // time is one when the file is another or its size differs (two saves
    // within the clock's grain).
    bool changed = seen && seen->modified >= last && seen != acted;
    // While the file rests, a save the hub missed goes again, once per look.
    if (!changed && unsent) reload(*unsent, true);
    if (deleted) return stopDeleted();
    if (!changed) continue;
    // Only a settled file is read: its writer has closed it, and it has not
    // changed for one interval, long enough for every event of a save to
    // arrive. A writer that never reports its close waits some more.
    bool closed = !watcher.watching() || !watcher.writerOpen();
    auto unchangedFor = std::chrono::steady_clock::now() - changedAt;
    if (unchangedFor < (closed ? interval : interval * kIntervalsBeforeAnUnclosedFileCounts)) continue;
    auto current = readHTML(path);
    // A writer started or changed it while it was read (the next save's
    // truncation, say): a later look takes the settled result.
    watcher.catchUp();
    if (current && ((watcher.watching() && watcher.writerOpen()) || fileState(path) != seen)) continue;
    // Marked before the reload: a change whose reload fails waits for the next save.
    last = seen->modified;
    acted = seen;
    if (!current) {
      note("! reload failed: " + current.error().description);
      continue;
    }
    // A touch, or a save of the same text, is not a new version.
    if (*current == published) {
      unsent.reset();
      continue;
    }
    reload(std::move(*current), false);
    if (deleted) return stopDeleted();
  }
}

}  // namespace dovel

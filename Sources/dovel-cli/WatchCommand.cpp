// watch: publishes a file once, then sends it again on every save.
#include <limits>
#include <vector>

#include "dovel-cli/Commands.hpp"
#include "dovel-cli/FileReading.hpp"
#include "dovel-cli/FileWatcher.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/LocalizedTime.hpp"
#include "dovel-cli/UnicodeText.hpp"
#include "dovel-cli/WidgetResolver.hpp"

namespace dovel {

int runWatch(const Invocation& invocation, std::chrono::milliseconds interval) {
  const auto& path = invocation.positional(0);
  const auto& client = invocation.client;
  auto name = invocation.option("name").value_or(defaultName(path));
  auto icon = iconOption(invocation);
  if (!icon) return die(icon.error().description);
  auto refresh = invocation.integer("refresh");

  auto listed = client.listWidgets();
  if (!listed) return die(friendly(listed.error()).description);
  std::vector<const WidgetManifest*> matches;
  for (const auto& widget : listed->widgets) {
    if (equalIgnoringCase(widget.name, name)) matches.push_back(&widget);
  }
  if (matches.size() > 1) {
    return die("multiple widgets named '" + name +
               "' — rename/delete a duplicate, or `dovel update <id>` a specific one");
  }

  // Watching starts, and the time is taken, before the first read, so a save
  // made while the first publish runs still counts as a change.
  FileWatcher watcher(path);
  auto last = modificationTime(path).value_or(std::chrono::nanoseconds::min());
  std::string widgetId;
  auto html = readHTML(path);
  if (!html) return die(html.error().description);
  if (matches.empty()) {
    auto published = client.publishWidget(
        {.name = name, .html = *html, .refreshMs = refresh, .icon = *icon, .source = WidgetSource::cli});
    if (!published) return die(friendly(published.error()).description);
    widgetId = published->id;
    note("watching " + path + " → published \"" + name + "\" (" + widgetId + ")");
  } else {
    widgetId = matches.front()->id;
    auto updated = client.updateWidget({.id = widgetId, .html = *html, .icon = *icon, .refreshMs = refresh});
    if (!updated) return die(friendly(updated.error()).description);
    note("watching " + path + " → updating existing \"" + name + "\" (" + widgetId + ")");
  }
  note("save the file to reload on the phone · Ctrl-C to stop");

  while (true) {
    watcher.wait(interval);
    auto modified = modificationTime(path);
    if (!modified || *modified <= last) continue;
    // Marked before reading: a change whose reload fails waits for the next save.
    last = *modified;
    auto current = readHTML(path);
    if (!current) {
      note("! reload failed: " + current.error().description);
      continue;
    }
    // A reload sends code only; the widget keeps its icon and interval.
    auto updated = client.updateWidget({.id = widgetId, .html = *current});
    if (!updated) {
      note("! reload failed: " + friendly(updated.error()).description);
      continue;
    }
    note("· reloaded " + localizedTimeOfDay(currentTime()));
  }
}

}  // namespace dovel

// list, active, delete and status: the catalogue and the pairing state.
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/WidgetResolver.hpp"

namespace dovel {

namespace {

// "v3", or "v1 (newest v3)" when an older version was set live: the
// catalogue counts the newest, the devices show the live one.
std::string versionText(const WidgetManifest& widget) {
  // Worked example: version 3 with live version 1 gives "v1 (newest v3)". With no live version
  // set, only the newest is shown.
  auto newest = "v" + std::to_string(widget.version);
  if (!widget.liveVersion) return newest;
  return "v" + std::to_string(*widget.liveVersion) + " (newest " + newest + ")";
}

}  // namespace

// One line per widget on standard output. The active widget is marked " *" and the rest get two
// spaces, so the ids line up. Ids and names go through shellWord, so a line can be pasted back
// into a command. An empty catalogue prints nothing there and says so on standard error.
int runList(const Invocation& invocation) {
  auto listed = invocation.client.listWidgets();
  if (!listed) return die(friendly(listed.error()).description);
  if (listed->widgets.empty()) note("(no widgets)");
  for (const auto& widget : listed->widgets) {
    // Active only when the hub names an active widget and it is this one.
    bool active = listed->activeWidgetId && *listed->activeWidgetId == widget.id;
    printResult(std::string(active ? " *" : "  ") + " " + shellWord(widget.id) + "  " + versionText(widget) + "  " +
                shellWord(widget.name));
  }
  return 0;
}

int runActive(const Invocation& invocation) {
  // resolveWidget's error is already a complete message, so unlike the client's errors it is not
  // passed through friendly.
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  auto set = invocation.client.setActiveWidget(widget->id);
  if (!set) return die(friendly(set.error()).description);
  note("now showing " + shellWord(widget->name));
  return 0;
}

int runDelete(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  auto deleted = invocation.client.deleteWidget(widget->id);
  if (!deleted) return die(friendly(deleted.error()).description);
  note("deleted " + shellWord(widget->name) + " (" + shellWord(widget->id) + ")");
  return 0;
}

int runStatus(const Invocation& invocation) {
  auto status = invocation.client.pairStatus();
  if (!status) return die(friendly(status.error()).description);
  // Returns 0 whether or not a phone is paired; only a failed call exits with 1. A missing device
  // name falls back to "iPhone".
  if (!status->paired) {
    printResult("No iPhone paired.");
  } else {
    printResult("Paired: " + status->deviceName.value_or("iPhone") + " (" +
                (status->connected ? "connected" : "not connected") + ")");
  }
  return 0;
}

}  // namespace dovel

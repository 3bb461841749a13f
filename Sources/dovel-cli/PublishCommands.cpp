// publish, update, icon, versions and set-version: widget code, icons and
// stored versions.
#include <algorithm>

#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelKit/Text/DecimalText.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/EscapedSize.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/LocalizedTime.hpp"
#include "dovel-cli/OptionValues.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/WidgetResolver.hpp"

namespace dovel {

// Each step stops at its first failure with die: the file is read, then the name is worked out
// from the options and path, then the icon option is parsed. The size check runs last, because it
// needs the full argument set.
int runPublish(const Invocation& invocation) {
  const auto& path = invocation.positional(0);
  auto html = readHTML(path);
  if (!html) return die(html.error().description);
  // publishedName gets the path as well as the options, so the name can come from the file when no
  // name is given.
  auto named = publishedName(invocation, path);
  if (!named) return die(named.error().description);
  const auto& name = *named;
  auto icon = iconOption(invocation);
  if (!icon) return die(icon.error().description);
  PublishWidgetArgs args{.name = name,
                         .html = *html,
                         .refreshMs = invocation.integer("refresh"),
                         .icon = *icon,
                         .source = WidgetSource::cli};
  // The size is measured on the arguments as they will be escaped for the wire. A file that is too
  // large is refused here, before anything is sent.
  if (auto tooLarge = escapedTooLarge(path, args)) return die(tooLarge->description);

  // The hub refuses a name that reads as one it holds, and names the holder.
  auto published = invocation.client.publishWidget(args);
  // The failure is a variant. Only its DovelClientError alternative can carry nameTaken; any other
  // alternative leaves `refused` null, and that error goes to the generic message below.
  const auto* refused = published ? nullptr : std::get_if<DovelClientError>(&published.error());
  if (refused && refused->kind == DovelClientError::Kind::nameTaken) {
    // nameTakenRefusal gets the client, so it can ask the hub about the holder while it builds the
    // message.
    return die(nameTakenRefusal(*refused, path, invocation.client));
  }
  if (!published) return die(friendly(published.error()).description);
  // The id is printed with printResult before the note, so it is there even when the follow-up
  // listing fails.
  printResult(published->id);
  // The hub makes a new widget active only when none is; say so only when it did.
  auto listed = invocation.client.listWidgets();
  // A failed listing, or an active id that differs from the new one, both take the "another widget
  // stays on screen" message.
  if (listed && listed->activeWidgetId == published->id) {
    note("published " + shellWord(name) + " and made it active");
  } else {
    // For new id "w1" this suggests "dovel active w1".
    note("published " + shellWord(name) + " — another widget stays on screen; `" +
         suggestedCommand("active", {published->id}) + "` shows it");
  }
  return 0;
}

// The widget is resolved before the file is read, so an unknown id or name stops the command
// first.
int runUpdate(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  const auto& path = invocation.positional(1);
  auto html = readHTML(path);
  if (!html) return die(html.error().description);
  auto icon = iconOption(invocation);
  if (!icon) return die(icon.error().description);
  // The note is passed through as given; the option may be absent.
  UpdateWidgetArgs args{.id = widget->id,
                        .html = *html,
                        .icon = *icon,
                        .refreshMs = invocation.integer("refresh"),
                        .note = invocation.option("note")};
  // This check comes after args is built, as in runPublish, since the escaped size depends on
  // every field.
  if (auto tooLarge = escapedTooLarge(path, args)) return die(tooLarge->description);

  auto updated = invocation.client.updateWidget(args);
  if (!updated) return die(friendly(updated.error()).description);
  // Only the hub knows which version this update made: others may update too.
  const auto version = updated->version ? " → v" + std::to_string(*updated->version) : std::string();
  note("updated " + shellWord(widget->name) + " (" + shellWord(widget->id) + ")" + version);
  return 0;
}

int runIcon(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  // The spec is parsed locally, so a malformed spec is refused before the hub is called. Only the
  // icon is sent, with no HTML.
  auto icon = parseIcon(invocation.positional(1));
  if (!icon) return die(icon.error().description);
  auto set = invocation.client.setWidgetIcon({.id = widget->id, .icon = *icon});
  if (!set) return die(friendly(set.error()).description);
  note("Set icon for " + shellWord(widget->name));
  return 0;
}

int runVersions(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  auto listed = invocation.client.listVersions(widget->id);
  if (!listed) return die(friendly(listed.error()).description);
  // An empty history returns here, which keeps min_element below from being read on an empty
  // range.
  if (listed->versions.empty()) {
    note("(no versions)");
    return 0;
  }
  for (const auto& version : listed->versions) {
    // For the current version 3 with built-in v2 and note "fix", the line reads "* v3  <time>
    // [built-in v2]  fix". Other versions start with a space in place of the "*".
    std::string line = version.isCurrent ? "*" : " ";
    line += " v" + std::to_string(version.version) + "  " + localizedDateTime(version.updatedAt);
    if (version.builtInVersion) line += "  [built-in v" + std::to_string(*version.builtInVersion) + "]";
    if (version.note && !version.note->empty()) line += "  " + *version.note;
    printResult(line);
  }
  // Versions count from 1: a history that starts later has lost its oldest.
  auto oldest = std::min_element(listed->versions.begin(), listed->versions.end(),
                                 [](const auto& a, const auto& b) { return a.version < b.version; });
  if (oldest->version > 1) {
    note("versions before v" + std::to_string(oldest->version) + " are gone: the hub keeps a widget's newest " +
         std::to_string(HubLimits::keptVersions));
  }
  return 0;
}

int runSetVersion(const Invocation& invocation) {
  auto widget = resolveWidget(invocation.positional(0), invocation.client);
  if (!widget) return die(widget.error().description);
  const auto& argument = invocation.positional(1);
  // integerBeyondRange is asked only when parsing failed. This splits "99999999999999999999",
  // which gets "is too large", from "abc", which gets "must be an integer".
  auto version = decimalInteger(argument);
  if (auto beyond = integerBeyondRange(argument); !version && !beyond.empty()) {
    return die("version " + shellWord(argument) + " is " + std::string(beyond) + " — `" +
               suggestedCommand("versions", {invocation.positional(0)}) + "` lists the versions the hub keeps");
  }
  if (!version) return die("version must be an integer (got " + shellWord(argument) + ")");
  auto reverted = invocation.client.revertWidgetAdmin({.id = widget->id, .version = *version});
  // CallSubject::version tells friendly that the call concerned a version number, not only the
  // widget.
  if (!reverted) return die(friendly(reverted.error(), CallSubject::version).description);
  note("Set " + shellWord(widget->name) + " to v" + std::to_string(*version) +
       " (selected as live — history unchanged).");
  return 0;
}

}  // namespace dovel

/*
 * usageText builds the help text by joining a fixed head, the token file's path as shown, and a
 * fixed tail. The head stops in the middle of the DOVEL_TOKEN entry and the tail closes it, so the
 * path is printed where the entry names its default.
 */
#include "dovel-cli/UsageText.hpp"

namespace dovel {
namespace {

// The head ends with the indent of the line after "read from", so the path lines up under the
// entry's text.
constexpr std::string_view head = R"(dovel — develop & publish Dovel widgets

USAGE
  dovel new     <name> [--out FILE.html] [--force]   # scaffold a starter widget
  dovel list
  dovel publish <file.html> [--name NAME] [--icon SPEC] [--refresh MS]
  dovel update <id|name> <file.html> [--icon SPEC] [--refresh MS] [--note TEXT]
  dovel watch  <file.html> [--name NAME] [--icon SPEC] [--refresh MS]
  dovel data   <id|name> <json | @file.json | ->     # push live data; - reads stdin
  dovel active <id|name>
  dovel delete <id|name>
  dovel endpoint <id|name>                           # external data-push URL + token
  dovel db put    <id|name> <collection> <json | @file | ->   # append a record to the widget's datastore
  dovel db get    <id|name> <collection> [--limit N] [--since TS] [--order asc|desc]  # N is 100 unless given (max 1000); exit 3: matching records remain unread; none at all: exit 0 and a note on stderr
  dovel db delete <id|name> <collection> [--record ID]        # delete one record, or the whole collection
  dovel icon     <id|name> <SPEC>                     # set/replace a widget's icon (no HTML resend)
  dovel versions <id|name>                            # list a widget's code history (* = current; the newest 20 are kept)
  dovel set-version <id|name> <version>               # set which version is live (selects it; history intact)
  dovel status                                        # is an iPhone paired + connected?
  dovel <command> … -- <argument>…                    # after --, no argument is an option: dovel delete -- --help
  dovel help <command>                                # that command's usage, with what its arguments mean

ICON SPEC   emoji:📊 · sf:chart.bar.fill · png:/path/to.png

ENV / AUTH
  DOVEL_URL    admin base URL (default http://127.0.0.1:8444)
  DOVEL_TOKEN  the write token (default: read from
               )";

// The tail starts with ")", which closes the parenthesis the head opened before "default".
constexpr std::string_view tail = R"()
  --token / --url override either, per-invocation.

WIDGET CONTRACT (the HTML you author)
  A single self-contained HTML document. It does NO network of its own
  (CSP blocks it); it receives live JSON via:
      window.DOVEL.onData(d => { /* render d via textContent */ });
  Layout regions (stackable full-bleed layers):
      <div class="dovel-screen">   centered on the DEVICE (hero content)
      <div class="dovel-safe">     edge-anchored, clear of the notch
      <div class="dovel-display">  notch-safe flow, optically centered
  Plus the strips dovel-display leaves over (full-width bands):
      <div class="dovel-unsafe-top">     notch band above the display area
      <div class="dovel-unsafe-bottom">  chin strip below the display area
  Round a screen-hugging frame to the device with the CSS var
  --dovel-screen-radius (display corner radius in px; 0 on square displays).
  Run dovel new <name> for a starter widget to begin from.)";

}  // namespace

// The reserve is the exact length of the three parts. A path "/x" yields the line "
// /x)" under "read from".
std::string usageText(std::string_view tokenFile) {
  std::string text;
  text.reserve(head.size() + tokenFile.size() + tail.size());
  text.append(head).append(tokenFile).append(tail);
  return text;
}

}  // namespace dovel

/*
 * Builds a command's help from the same usage text that `dovel help` prints: it keeps the usage
 * lines that belong to the command word, gathers the placeholders written in them and then the
 * option keys the caller passes, and looks each up in a fixed table of meanings. Each meaning is
 * listed once, in the order first met, placeholders before options. Keys with no row are left
 * unexplained. The shown forms are padded to the widest, so all meanings start in one column.
 */
#include "dovel-cli/CommandHelp.hpp"

#include <algorithm>

#include "DovelKit/Models/StoreRecord.hpp"
#include "DovelKit/Protocol/RecordNames.hpp"
#include "dovel-cli/TokenFile.hpp"
#include "dovel-cli/UsageText.hpp"

namespace dovel {
namespace {

// `key` is what a lookup matches: a placeholder exactly as the usage lines write it, or an
// option's bare key without "--". `shown` fills the left column.
struct Meaning {
  std::string_view key;    // a placeholder, or an option's key
  std::string_view shown;  // as the help writes it
  std::string meaning;
};

// Shared by both JSON placeholders, which differ only in how the usage writes the file.
constexpr std::string_view kJSONMeaning =
    "JSON text, or @ and a file that holds it (@reading.json), or - to read it from standard input";

// Built once, on the first call. The order of rows does not set the order of the help;
// commandHelp's order of lookups does.
const std::vector<Meaning>& meanings() {
  static const std::vector<Meaning> table{
      {"<name>", "<name>", "the new widget's name: the page's title, and the file's name unless --out gives one"},
      {"<file.html>", "<file.html>", "the widget's HTML file: one self-contained document (`dovel help` says more)"},
      {"<id|name>", "<id|name>", "the widget: its id or its name, as `dovel list` prints them"},
      {"<json | @file.json | ->", "<json | @file.json | ->", "the data: " + std::string(kJSONMeaning)},
      {"<json | @file | ->", "<json | @file | ->", "the record: " + std::string(kJSONMeaning)},
      {"<collection>", "<collection>",
       "the name of one of the widget's record collections: " + std::string(kRecordNameRule)},
      {"<SPEC>", "<SPEC>",
       "the icon: emoji:📊 (an emoji), sf:chart.bar.fill (a symbol's name) or png:/path/to.png (a PNG file)"},
      {"<version>", "<version>", "a version's number, as `dovel versions` lists them"},
      {"out", "--out FILE.html", "where to write the file, in place of the name made into a file name"},
      {"force", "--force", "write over a file that is already there"},
      {"name", "--name NAME", "the widget's name, in place of the file's name without .html"},
      {"icon", "--icon SPEC",
       "the widget's icon: emoji:📊, sf:chart.bar.fill or png:FILE (left out, an existing widget keeps its own)"},
      {"refresh", "--refresh MS",
       "the widget's refresh interval in milliseconds (left out, a new widget gets 1500 and an existing one keeps "
       "its own)"},
      {"note", "--note TEXT", "a note kept with the new version, which `dovel versions` shows"},
      {"limit", "--limit N",
       "the most records to print: 1 to " + std::to_string(StoreQuery::maxLimit) + " (" +
           std::to_string(StoreQuery::defaultLimit) + " unless given)"},
      {"since", "--since TS", "only records stamped at TS or later, in seconds since 1970 (1718000000.5)"},
      {"order", "--order asc|desc", "asc prints the oldest first, desc (the default) the newest first"},
      {"record", "--record ID",
       "a record's id, as `dovel db get` prints it: put replaces that record, delete deletes it alone"},
      {"token", "--token TOKEN", "the write token, in place of DOVEL_TOKEN and the token file"},
      {"url", "--url URL", "the hub's admin address, in place of DOVEL_URL"},
  };
  return table;
}

// The lines of the usage text that show `word` ("db" gives the three db
// lines) and the line on "--".
std::vector<std::string> usageLines(std::string_view word) {
  // Built with the same token path as the full usage, so the lines match what `dovel help` shows.
  const auto text = usageText(tokenPathText());
  const auto start = "  dovel " + std::string(word);
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    // The word must end at the line's end or at a space: "  dovel db" takes "  dovel db get …" but
    // not a line whose command merely begins with "db".
    const bool own = line.starts_with(start) && (line.size() == start.size() || line[start.size()] == ' ');
    if (own || line.starts_with(kEndOfOptionsLine)) lines.emplace_back(line);
    // A last line with no line feed is still taken, then the loop stops.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

// The placeholders of the command's own lines ("<id|name>"), before their comments.
std::vector<std::string_view> placeholdersOf(const std::vector<std::string>& lines) {
  std::vector<std::string_view> found;
  for (std::string_view line : lines) {
    if (line.starts_with(kEndOfOptionsLine)) continue;
    // Placeholders in a trailing "  #" comment are not explained; the "--" line is skipped above
    // for the same reason.
    line = line.substr(0, line.find("  #"));
    for (auto open = line.find('<'); open != std::string_view::npos; open = line.find('<')) {
      const auto close = line.find('>', open);
      // A "<" with no ">" after it ends the search in that line.
      if (close == std::string_view::npos) break;
      found.push_back(line.substr(open, close - open + 1));
      line.remove_prefix(close + 1);
    }
  }
  return found;
}

const Meaning* meaningOf(std::string_view key) {
  // Returns a pointer into the static table, valid for the whole run; nullptr when no row has that
  // key.
  auto found = std::find_if(meanings().begin(), meanings().end(), [&](const Meaning& row) { return row.key == key; });
  return found == meanings().end() ? nullptr : &*found;
}

}  // namespace

std::string commandHelp(std::string_view word, const std::vector<std::string_view>& options) {
  const auto lines = usageLines(word);
  std::vector<const Meaning*> shown;
  // Dedupe is by row pointer, so "record", passed once for db put and again for db delete, is
  // explained once.
  for (const auto& keys : {placeholdersOf(lines), options}) {
    for (auto key : keys) {
      const auto* row = meaningOf(key);
      if (row && std::find(shown.begin(), shown.end(), row) == shown.end()) shown.push_back(row);
    }
  }
  std::size_t width = 0;
  // Worked example: with "<id|name>" (9) the widest and "--force" (7) below it, "--force" gets 9 −
  // 7 + 2 = 4 spaces.
  for (const auto* row : shown) width = std::max(width, row->shown.size());
  std::string text = "USAGE";
  for (const auto& line : lines) text += "\n" + line;
  // A blank line parts the usage lines from the meanings, only when there are meanings.
  if (!shown.empty()) text += "\n";
  for (const auto* row : shown) {
    text += "\n  " + std::string(row->shown) + std::string(width - row->shown.size() + 2, ' ') + row->meaning;
  }
  return text;
}

}  // namespace dovel

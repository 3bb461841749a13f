#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Just enough TOML to edit one table of a configuration file in place while
// every other byte stays as it was.
namespace dovel::TOMLText {

// `text` as a TOML basic string: in double quotes, with '"', '\' and control
// characters escaped, so any value reads back as itself.
std::string quoted(std::string_view text);

// `key` as a TOML key: bare when made only of A-Z, a-z, 0-9, '_' and '-'
// (and not empty), else quoted.
std::string key(std::string_view key);

// `text` without leading and trailing spaces and tabs, Unicode space
// separators included; with `lineBreaksToo`, also without line breaks.
std::string_view trimmed(std::string_view text, bool lineBreaksToo);

struct Line {
  std::string_view text;  // without its line feed; a carriage return stays
  // The line opens a table or an array of tables: after trimming it begins
  // with "[" and it does not continue a multi-line string or array.
  bool isHeader = false;
  bool isArrayHeader = false;  // the header opens with "[["
  // For a header whose dotted key reads cleanly (quoted parts unescaped,
  // spaces around dots, a trailing comment allowed): its parts. Empty for
  // headers that do not read.
  std::vector<std::string> tableKey;
  // For a line that starts a key-value pair: the parts of its dotted key,
  // relative to the table the last header opened.
  std::vector<std::string> key;
  // The line begins inside a multi-line string, array or inline table that
  // an earlier line opened.
  bool continuesValue = false;
};

// `text` split at every line feed; a text that ends with a line feed gives a
// last, empty line. The views point into `text`.
std::vector<Line> lines(std::string_view text);

}  // namespace dovel::TOMLText

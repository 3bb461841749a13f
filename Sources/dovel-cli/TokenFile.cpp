#include "dovel-cli/TokenFile.hpp"

#include <cstdlib>

#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/FileReading.hpp"

namespace dovel {

std::filesystem::path defaultTokenPath() {
  auto folder = supportFolderPath();
  if (!folder) return {};
  return *folder / "write-token";
}

std::string tokenPathText() {
  auto path = defaultTokenPath();
  return path.empty() ? "$XDG_DATA_HOME/Dovel/write-token" : path.string();
}

std::string resolveToken(const std::optional<std::string>& option) {
  if (option && !option->empty()) return *option;
  if (const char* variable = std::getenv("DOVEL_TOKEN"); variable && *variable) return variable;
  auto path = defaultTokenPath();
  if (path.empty()) return {};
  auto contents = readWholeFile(path.string());
  if (!contents || !isValidUTF8(*contents)) return {};
  const char* blanks = " \t\r\n\v\f";
  auto first = contents->find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return contents->substr(first, contents->find_last_not_of(blanks) - first + 1);
}

}  // namespace dovel

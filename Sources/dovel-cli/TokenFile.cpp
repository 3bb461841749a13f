/*
 * This file finds the hub's write token. It looks in three places in order: the --token option,
 * the DOVEL_TOKEN variable, then the write-token file in the support folder. defaultTokenPath and
 * tokenPathText locate and show that file. resolveToken tries each source in turn and cleans it
 * with cleanWriteToken.
 */
#include "dovel-cli/TokenFile.hpp"

#include <cstdlib>

#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/Config/WriteTokenText.hpp"
#include "DovelKit/Text/UTF8Text.hpp"
#include "dovel-cli/FileReading.hpp"
#include "dovel-cli/ShellWord.hpp"

namespace dovel {
namespace {

// A token is 43 characters; anything far longer is not a token file.
constexpr std::size_t maxTokenFileBytes = 4096;

}  // namespace

std::filesystem::path defaultTokenPath() {
  auto folder = supportFolderPath();
  // With no support folder the path is empty, and each caller here tests for that empty path.
  if (!folder) return {};
  return *folder / "write-token";
}

std::string tokenPathText() {
  auto path = defaultTokenPath();
  return path.empty() ? "$XDG_DATA_HOME/Dovel/write-token" : shellWord(path.string());
}

Expected<std::string, CLIError> resolveToken(const std::optional<std::string>& option) {
  auto cleaned = [](std::string_view text, const std::string& source) -> Expected<std::string, CLIError> {
    auto token = cleanWriteToken(text);
    if (!token) return CLIError{"the write token in " + source + " holds a control character — give the token alone"};
    return std::move(*token);
  };
  // An empty cleaned token falls through to the next source. A token refused for a control
  // character stops the search, and that error is returned.
  if (option) {
    auto token = cleaned(*option, "--token");
    if (!token || !token->empty()) return token;
  }
  if (const char* variable = std::getenv("DOVEL_TOKEN")) {
    auto token = cleaned(variable, "DOVEL_TOKEN");
    if (!token || !token->empty()) return token;
  }
  auto path = defaultTokenPath();
  if (path.empty()) return std::string();
  auto contents = readWholeFile(path.string(), maxTokenFileBytes);
  // A file that cannot be read, or that is not UTF-8, yields an empty token and not an error.
  if (!contents || !isValidUTF8(*contents)) return std::string();
  // The file is named through shellWord, so a message about it shows the path in the same form as
  // the tool's other output.
  return cleaned(*contents, shellWord(path.string()));
}

}  // namespace dovel

#pragma once

// The shells a person pastes a printed word into, run as they come (default
// options), from a script and interactively, where bash and zsh expand "!".

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/BuiltLocales.hpp"
#include "support/CLIProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {

struct PastingShell {
  std::string program;
  bool interactive = false;

  [[nodiscard]] std::string label() const { return program + (interactive ? " -i" : " -c"); }
};

inline const std::vector<PastingShell>& pastingShells() {
  static const std::vector<PastingShell> shells{
      {"/bin/bash", false}, {"/bin/bash", true}, {"/usr/bin/zsh", false}, {"/usr/bin/zsh", true}};
  return shells;
}

// Why the words cannot be read back here; empty when every shell and the
// built locales are at hand.
inline std::string whyNoPastingShells() {
  if (!std::filesystem::exists("/usr/bin/zsh")) return "zsh is not installed (scripts/setup installs it)";
  return builtLocales().why;
}

// Runs `lines` in `shell` under `locale` (LOCPATH names the built ones), one
// after the other as a person pastes them, in `environment`; start-up files
// of the shell's own keep the user's out.
inline CLIResult runPasted(const PastingShell& shell, const std::vector<std::string>& lines, const std::string& locale,
                           std::map<std::string, std::string> environment = {},
                           const std::filesystem::path& folder = "/") {
  static TemporaryFolder startUp("dovel-shell-home");
  environment.try_emplace("PATH", "/usr/bin:/bin");
  environment.try_emplace("HOME", startUp.path().string());
  environment["ZDOTDIR"] = startUp.path().string();
  environment["LC_ALL"] = locale;
  environment["LOCPATH"] = builtLocales().folder.string();
  std::string script;
  for (const auto& line : lines) script += line + "\n";
  if (!shell.interactive) return CLIProcess({"-c", script}, environment, folder, false, shell.program).finish();
  // In a session of its own: an interactive shell would take over the
  // terminal the tests run in.
  CLIProcess process({"-w", shell.program, "-i"}, environment, folder, true, "/usr/bin/setsid");
  process.write(script + "exit\n");
  process.closeInput();
  return process.finish();
}

// The texts of `out` that each end with a NUL, as printf '%s\0' wrote them.
inline std::vector<std::string> nulEnded(const std::string& out) {
  std::vector<std::string> texts;
  for (std::size_t start = 0, end = out.find('\0'); end != std::string::npos;
       start = end + 1, end = out.find('\0', start)) {
    texts.push_back(out.substr(start, end - start));
  }
  return texts;
}

// What `shell` reads each of `words` as, in order; a word whose line did not
// run leaves the list short.
inline std::vector<std::string> wordsAsRead(const PastingShell& shell, const std::vector<std::string>& words,
                                            const std::string& locale) {
  std::vector<std::string> lines;
  for (const auto& word : words) lines.push_back("printf '%s\\0' " + word);
  return nulEnded(runPasted(shell, lines, locale).out);
}

}  // namespace dovel::test

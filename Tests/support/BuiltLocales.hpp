#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/CLIProcess.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel::test {

// Locales this machine may lack, built once per test program with localedef
// into a temporary folder that LOCPATH names: en_US.UTF-8, and zh_TW.BIG5,
// a legacy multibyte set whose characters can end in the byte of "\".
struct BuiltLocales {
  std::filesystem::path folder;  // for LOCPATH
  std::string why;               // empty when both were built

  static constexpr const char* enUS = "en_US.UTF-8";
  static constexpr const char* big5 = "zh_TW.BIG5";
};

inline const BuiltLocales& builtLocales() {
  static const BuiltLocales built = [] {
    static TemporaryFolder folder("dovel-locales");
    for (auto [source, charset, name] :
         {std::tuple{"en_US", "UTF-8", BuiltLocales::enUS}, std::tuple{"zh_TW", "BIG5", BuiltLocales::big5}}) {
      const auto output = folder.path() / name;
      auto made = CLIProcess({"-c", "-i", source, "-f", charset, output.string()}, {{"PATH", "/usr/bin:/bin"}},
                             folder.path(), false, "/usr/bin/localedef")
                      .finish();
      if (!std::filesystem::exists(output / "LC_CTYPE")) {
        return BuiltLocales{{},
                            "localedef could not build " + std::string(name) +
                                " (is the locales package "
                                "installed? scripts/setup installs it): " +
                                made.err};
      }
    }
    return BuiltLocales{folder.path(), ""};
  }();
  return built;
}

}  // namespace dovel::test

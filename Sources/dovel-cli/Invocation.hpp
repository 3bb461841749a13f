#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DovelKit/Base/Expected.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Net/DovelClient.hpp"
#include "dovel-cli/ArgumentParser.hpp"
#include "dovel-cli/Console.hpp"

namespace dovel {

// What one run of the tool knows once its start sequence is done.
struct Invocation {
  ParsedArgs globals;
  std::string token;  // empty when none was found
  DovelClient client;

  [[nodiscard]] std::optional<std::string> option(const std::string& key) const {
    auto found = globals.options.find(key);
    if (found == globals.options.end()) return std::nullopt;
    return found->second;
  }
  [[nodiscard]] bool flag(const std::string& key) const { return globals.flags.contains(key); }
  // The option converted to an integer; absent when missing or not an integer.
  [[nodiscard]] std::optional<std::int64_t> integer(const std::string& key) const;
  [[nodiscard]] const std::string& positional(std::size_t index) const { return globals.positional.at(index); }
  [[nodiscard]] std::size_t positionalCount() const { return globals.positional.size(); }
};

// The "icon" option converted by parseIcon; absent when not given.
Expected<std::optional<WidgetIcon>, CLIError> iconOption(const Invocation& invocation);

// The name a published file's widget takes: --name, else the file's name
// without its extension; refused when it reads as nothing or is not UTF-8.
Expected<std::string, CLIError> publishedName(const Invocation& invocation, const std::string& path);

}  // namespace dovel

#pragma once

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TemporaryFolder.hpp"

namespace dovel::test {

// The TOML file as JSON, read by Python's own TOML reader (what an agent's
// reader accepts); none when the file is not valid TOML.
inline std::optional<boost::json::value> readTOMLFile(const std::filesystem::path& file) {
  auto command =
      "python3 -c 'import json,sys,tomllib; "
      "print(json.dumps(tomllib.load(open(sys.argv[1],\"rb\"))))' '" +
      file.string() + "' 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    int status = pclose(pipe);
    if (status != 0) return std::nullopt;
    return boost::json::parse(output);
  }
  return std::nullopt;
}

// The same for a document held in memory.
inline std::optional<boost::json::value> readTOML(const std::string& text) {
  TemporaryFolder folder("dovel-toml");
  const auto file = folder.path() / "document.toml";
  std::ofstream(file, std::ios::binary) << text;
  return readTOMLFile(file);
}

}  // namespace dovel::test

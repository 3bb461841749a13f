/*
 * Checks builtInDocument against the source tree. An unknown name gives nothing. Each row of
 * builtInWidgets whose .html file exists under BuiltInWidgets gives exactly that file's bytes, and
 * a row without a file gives nothing.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovel/Entry/BuiltInDocuments.hpp"
#include "Dovel/Widgets/BuiltInWidget.hpp"

namespace dovel::test {
namespace {

TEST(BuiltInDocuments, EachDocumentInTheTreeShipsUnchangedAndOthersAreMissing) {
  EXPECT_FALSE(builtInDocument("no-such-widget"));
  const std::filesystem::path folder = DOVEL_SOURCE_DIR "/Dovel/BuiltInWidgets";
  for (const auto& row : builtInWidgets()) {
    const auto file = folder / (row.resource + ".html");
    if (!std::filesystem::exists(file)) {
      EXPECT_FALSE(builtInDocument(row.resource)) << row.resource;
      continue;
    }
    // The file is opened in binary mode so line endings are compared byte for byte.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(builtInDocument(row.resource), text.str()) << row.resource;
  }
}

}  // namespace
}  // namespace dovel::test

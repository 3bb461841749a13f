#pragma once

#include <QImage>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>

namespace dovel::test {

// What zbarimg reads from the image (saved as code.png in `folder`);
// empty when it finds no code.
inline std::string decodedQR(const QImage& image, const std::filesystem::path& folder) {
  const auto file = folder / "code.png";
  if (!image.save(QString::fromStdString(file.string()))) return {};
  std::string text;
  FILE* pipe = ::popen(("zbarimg --raw -q '" + file.string() + "'").c_str(), "r");
  if (!pipe) return {};
  char buffer[1024];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, count);
  ::pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace dovel::test

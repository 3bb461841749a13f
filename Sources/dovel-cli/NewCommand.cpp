// new: scaffolds a starter widget file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "dovel-cli/Commands.hpp"
#include "dovel-cli/Console.hpp"
#include "dovel-cli/StarterTemplate.hpp"
#include "dovel-cli/UnicodeText.hpp"

namespace dovel {
namespace {

// Writes `text` beside `path` and renames it into place, so a failed write
// leaves any earlier file intact. Returns the error's description on failure.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& text) {
  if (path.empty()) return std::string(std::strerror(ENOENT));
  std::string temporary = path + ".XXXXXX";
  int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return std::string(std::strerror(errno));
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  std::size_t written = 0;
  while (written < text.size()) {
    auto wrote = ::write(descriptor, text.data() + written, text.size() - written);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      std::string error = std::strerror(errno);
      ::close(descriptor);
      ::unlink(temporary.c_str());
      return error;
    }
    written += static_cast<std::size_t>(wrote);
  }
  if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
    std::string error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return error;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string error = std::strerror(errno);
    ::unlink(temporary.c_str());
    return error;
  }
  return std::nullopt;
}

}  // namespace

int runNew(const Invocation& invocation) {
  const auto& name = invocation.positional(0);
  auto slug = slugify(name);
  if (slug.empty()) slug = "widget";
  auto path = invocation.option("out").value_or(slug + ".html");

  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  bool exists = !path.empty() && status.type() != std::filesystem::file_type::not_found &&
                status.type() != std::filesystem::file_type::none;
  if (exists && !invocation.flag("force")) return die(path + " already exists (use --force to overwrite)");

  if (auto failure = writeAtomically(path, starterTemplate(name, slug))) {
    return die("cannot write " + path + ": " + *failure);
  }
  note("created " + path);
  note("next:  dovel watch " + path + " --name \"" + name + "\"   (then save the file to see changes on the phone)");
  return 0;
}

}  // namespace dovel

// new: scaffolds a starter widget file.
#include <cstring>
#include <filesystem>

#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelKit/Text/TextEquality.hpp"
#include "dovel-cli/Commands.hpp"
#include "dovel-cli/Console.hpp"
#include "dovel-cli/InputReaders.hpp"
#include "dovel-cli/ShellWord.hpp"
#include "dovel-cli/StarterTemplate.hpp"
#include "dovel-cli/UnicodeText.hpp"

namespace dovel {

int runNew(const ParsedArgs& arguments) {
  const auto& name = arguments.positional.at(0);
  // The hint's publish would refuse it.
  if (readsAsEmpty(name)) return die("new needs a name that is not blank");
  // An empty slug falls back to "widget", so the default path is never just ".html".
  auto slug = slugify(name);
  if (slug.empty()) slug = "widget";
  auto out = arguments.options.find("out");
  // --out sets the path as given; otherwise the file is the slug plus ".html" in the current
  // folder.
  auto path = out != arguments.options.end() ? out->second : slug + ".html";

  std::error_code error;
  // symlink_status does not follow links, so a dangling link at the path still counts as existing
  // and needs --force. A failure to examine the path yields none, which counts as absent.
  auto status = std::filesystem::symlink_status(path, error);
  bool exists = !path.empty() && status.type() != std::filesystem::file_type::not_found &&
                status.type() != std::filesystem::file_type::none;
  if (exists && !arguments.flags.contains("force"))
    return die(shellWord(path) + " already exists (use --force to overwrite)");

  // A failed write leaves any earlier file intact.
  if (auto failed = writeFileAtomically(path, starterTemplate(name, slug), {})) {
    return die("cannot write " + shellWord(path) + " (" + std::strerror(failed->code) + ")");
  }
  note("created " + shellWord(path));
  // The hint passes the original name through --name, because without it the widget would be named
  // after the file, that is after the slug.
  note("next:  " + suggestedCommand("watch", {path}, {{"--name", name}}) +
       "   (then save the file to see changes on the phone)");
  return 0;
}

}  // namespace dovel

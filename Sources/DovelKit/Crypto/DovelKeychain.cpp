/*
 * Stores each keychain item as one file at <support>/Keychain/<encoded service>/<encoded account>;
 * itemPath builds this path with fileName. set creates the three folders owner-only, then writes
 * through writeFileAtomically with mode 0600. read opens the file and drains it, and maps a
 * missing or empty file to no item. The string and create helpers are built on read and set:
 * readString also treats invalid UTF-8 as no item, and stringOrCreate writes a new value only
 * after a read that succeeded and found nothing.
 */
#include "DovelKit/Crypto/DovelKeychain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "DovelKit/Config/AtomicFile.hpp"
#include "DovelKit/Config/SupportFolder.hpp"
#include "DovelKit/Text/UTF8Text.hpp"

namespace dovel::DovelKeychain {

namespace {

// Service and account names become single, visible path components:
// anything but letters, digits, "-", "_" and an inner "." is percent-encoded,
// and the empty name is "%", which no encoding produces.
std::string fileName(std::string_view name) {
  // Returning "%" keeps an empty name from becoming an empty path component, which would merge
  // with its parent folder.
  if (name.empty()) return "%";
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    // A leading "." is encoded, so ".", ".." and hidden names never appear. For example, ".a"
    // becomes "%2Ea" and "a/b" becomes "a%2Fb".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                 (c == '.' && i > 0);
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // Writes the high nibble, then the low nibble, so each encoded byte becomes exactly three
      // characters.
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// The default status is errno at the call site, so this must be called right after the failing
// system call, before anything else can change errno.
KeychainError failure(std::string detail, int status = errno) {
  return KeychainError{KeychainError::Kind::unexpectedStatus, status, std::move(detail)};
}

// Closes the descriptor on every return path out of read. Copying is deleted so that two owners
// never close the same descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::filesystem::path> itemPath(std::string_view account, std::string_view service) {
  auto support = supportFolderPath();
  if (!support) return std::nullopt;
  return *support / "Keychain" / fileName(service) / fileName(account);
}

std::optional<KeychainError> set(const Bytes& value, std::string_view account, std::string_view service) {
  auto path = itemPath(account, service);
  if (!path) return failure("find the support folder (neither XDG_DATA_HOME nor a home folder is set)", ENOENT);
  auto folder = path->parent_path();
  // Creates the support folder, then Keychain, then the service folder, outer to inner, because
  // each one must exist before its child.
  for (const auto& owned : {folder.parent_path().parent_path(), folder.parent_path(), folder}) {
    if (auto error = makeOwnerOnlyFolder(owned)) return failure("create " + owned.string(), error.value());
  }
  const std::string_view bytes(reinterpret_cast<const char*>(value.data()), value.size());
  if (auto failed = writeFileAtomically(*path, bytes, {.mode = 0600})) {
    return failure(std::string(to_string(failed->step)) + " " + failed->path.string(), failed->code);
  }
  return std::nullopt;
}

Read<Bytes> read(std::string_view account, std::string_view service) {
  auto path = itemPath(account, service);
  if (!path) return failure("find the support folder (neither XDG_DATA_HOME nor a home folder is set)", ENOENT);
  FileDescriptor fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file counts as no item; any other open failure, such as EACCES, is returned
    // as an error.
    if (errno == ENOENT) return std::optional<Bytes>();
    return failure("open " + path->string());
  }
  Bytes value;
  std::uint8_t buffer[4096];
  for (;;) {
    auto n = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("read " + path->string());
    if (n == 0) break;
    value.insert(value.end(), buffer, buffer + n);
  }
  if (value.empty()) return std::optional<Bytes>();
  return std::optional<Bytes>(std::move(value));
}

std::optional<Bytes> get(std::string_view account, std::string_view service) {
  auto value = read(account, service);
  // Both an error and a missing item become nullopt here; callers that must tell them apart use
  // read.
  if (!value) return std::nullopt;
  return std::move(*value);
}

void delete_(std::string_view account, std::string_view service) {
  // The result of unlink is ignored, so a missing file and a missing support folder both pass
  // silently.
  if (auto path = itemPath(account, service)) ::unlink(path->c_str());
}

std::optional<KeychainError> setString(std::string_view text, std::string_view account, std::string_view service) {
  return set(bytesOf(text), account, service);
}

Read<std::string> readString(std::string_view account, std::string_view service) {
  auto bytes = read(account, service);
  if (!bytes) return bytes.error();
  if (!*bytes) return std::optional<std::string>();
  auto text = textOf(**bytes);
  if (!isValidUTF8(text)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text));
}

std::optional<std::string> string(std::string_view account, std::string_view service) {
  auto text = readString(account, service);
  if (!text) return std::nullopt;
  return std::move(*text);
}

Expected<std::string, KeychainError> stringOrCreate(std::string_view account, const std::function<std::string()>& make,
                                                    std::string_view service) {
  auto stored = readString(account, service);
  if (!stored) return stored.error();
  // A stored value always wins. make is called only when the read succeeded and found nothing: a
  // missing file, an empty file or bytes that are not UTF-8.
  if (*stored) return std::move(**stored);
  auto made = make();
  // When storing fails, the new value is dropped and the error is returned, so a caller never uses
  // a secret that was not saved.
  if (auto error = setString(made, account, service)) return *error;
  return made;
}

}  // namespace dovel::DovelKeychain

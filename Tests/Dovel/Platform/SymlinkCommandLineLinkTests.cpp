/*
 * Exercises the symlink-based command-line link against a temporary folder tree: each test lays
 * out bin folders and items by hand, then checks what status() reports, what setInstalled()
 * returns and what is left on disk. The fixture offers the system bin first and the home bin
 * second, so that order decides which folder is chosen and which one a status names. A link that
 * points at the tool's path counts as installed even with a trailing slash, but uninstalling
 * removes only an exact link.
 */
#include "Dovel/Platform/SymlinkCommandLineLink.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PlatformFiles.hpp"
#include "support/TemporaryFolder.hpp"

namespace dovel {
namespace {

using test::readFile;
using test::writeFile;

class SymlinkCommandLineLinkTest : public ::testing::Test {
 protected:
  std::filesystem::path systemBin() const { return folder_.path() / "usr/local/bin"; }
  std::filesystem::path homeBin() const { return folder_.path() / "home/.local/bin"; }
  SymlinkCommandLineLink link(std::string searchPath = "") const {
    // The candidate folders go in preference order, system before home, and searchPath is passed
    // through untouched; in these tests the status's last field matches whether the reported
    // folder appears in searchPath.
    return SymlinkCommandLineLink({tool_, {systemBin(), homeBin()}, std::move(searchPath)});
  }

  test::TemporaryFolder folder_;
  // Declared after folder_ so the temporary folder exists before this path is built from it, since
  // members initialize in declaration order.
  std::filesystem::path tool_ = folder_.path() / "app/dovel-cli";
};

TEST_F(SymlinkCommandLineLinkTest, CreatesTheLinkWhereItCanAndRemovesOnlyItsOwn) {
  // No system folder: the link goes to the home folder's bin, made on demand.
  auto cli = link(homeBin().string() + ":/usr/bin");
  EXPECT_EQ(cli.status(), (SymlinkCommandLineLinkStatus{CLIInstallState::notInstalled, homeBin(), true}));
  EXPECT_EQ(cli.setInstalled(true), CommandLineLinkChange::done);
  EXPECT_EQ(std::filesystem::read_symlink(homeBin() / "dovel"), tool_);
  EXPECT_EQ(cli.status(), (SymlinkCommandLineLinkStatus{CLIInstallState::installed, homeBin(), true}));
  EXPECT_EQ(cli.setInstalled(true), CommandLineLinkChange::done) << "installing again replaces the link";

  // A link elsewhere with the tool's path and a trailing slash counts as
  // installed but is not removed, since it is not exactly ours.
  std::filesystem::create_directories(systemBin());
  // The target is the tool path plus "/", so it is not byte for byte the link setInstalled would
  // make.
  std::filesystem::create_symlink(tool_.string() + "/", systemBin() / "dovel");
  EXPECT_EQ(cli.setInstalled(false), CommandLineLinkChange::done);
  EXPECT_FALSE(std::filesystem::is_symlink(homeBin() / "dovel"));
  EXPECT_TRUE(std::filesystem::is_symlink(systemBin() / "dovel"));
  EXPECT_EQ(cli.status(), (SymlinkCommandLineLinkStatus{CLIInstallState::installed, systemBin(), false}));
}

TEST_F(SymlinkCommandLineLinkTest, AFileOrFolderNamedDovelDiffersAndSurvives) {
  writeFile(systemBin() / "dovel", "#!/bin/sh\necho mine\n");
  std::filesystem::create_directories(homeBin() / "dovel");
  auto cli = link();
  // writeFile created the system bin and it is writable, so it stays the install folder even
  // though an item already holds the name.
  EXPECT_EQ(cli.installDirectory(), systemBin());
  EXPECT_EQ(cli.status().state, CLIInstallState::differs);
  EXPECT_EQ(cli.status().folder, systemBin()) << "the first folder with an item";
  // An item that is not a link is never overwritten: installing reports leftInPlace, and
  // uninstalling succeeds without touching it.
  EXPECT_EQ(cli.setInstalled(true), CommandLineLinkChange::leftInPlace);
  EXPECT_EQ(cli.setInstalled(false), CommandLineLinkChange::done);
  EXPECT_EQ(readFile(systemBin() / "dovel"), "#!/bin/sh\necho mine\n");
  EXPECT_TRUE(std::filesystem::is_directory(homeBin() / "dovel"));
}

TEST_F(SymlinkCommandLineLinkTest, AnotherLinkIsReplacedAndALinkToTheToolFoundLaterWins) {
  std::filesystem::create_directories(systemBin());
  std::filesystem::create_symlink("/opt/other/dovel", systemBin() / "dovel");
  auto cli = link();
  EXPECT_EQ(cli.status().state, CLIInstallState::differs);

  std::filesystem::create_directories(homeBin());
  std::filesystem::create_symlink(tool_, homeBin() / "dovel");
  // The matching link in the later folder outranks the differing one in the first, so the status
  // turns installed and names the home bin.
  EXPECT_EQ(cli.status(), (SymlinkCommandLineLinkStatus{CLIInstallState::installed, homeBin(), false}));

  // Installing still targets the first folder and replaces the foreign link there.
  EXPECT_EQ(cli.setInstalled(true), CommandLineLinkChange::done);
  EXPECT_EQ(std::filesystem::read_symlink(systemBin() / "dovel"), tool_);
}

TEST_F(SymlinkCommandLineLinkTest, AFolderTheUserCannotWriteIsPassedOver) {
  // Root ignores the permission bits set below, so the expectation could not hold.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  std::filesystem::create_directories(systemBin());
  ::chmod(systemBin().c_str(), 0555);
  // With the system bin read-only (0555) the writable home bin is chosen instead.
  EXPECT_EQ(link().installDirectory(), homeBin());
}

}  // namespace
}  // namespace dovel

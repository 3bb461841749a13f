#include <sys/stat.h>

#include "CLITestFixture.hpp"
#include "PastingShells.hpp"
#include "dovel-cli/StarterTemplate.hpp"

namespace dovel::test {
namespace {

using NewTest = CLITest;

// `path` and `name` as the shell takes them.
std::string hint(const std::string& path, const std::string& name) {
  return "created " + path + "\nnext:  dovel watch " + path + " --name " + name +
         "   (then save the file to see changes on the phone)\n";
}

TEST_F(NewTest, WritesTheStarterUnderTheSlug) {
  env.erase("DOVEL_TOKEN");  // needs neither token nor hub
  EXPECT_RUN(run({"new", "CPU Meter"}), 0, "", hint("cpu-meter.html", "'CPU Meter'"));
  EXPECT_EQ(readFile(home.work() / "cpu-meter.html"), starterTemplate("CPU Meter", "cpu-meter"));
  EXPECT_RUN(run({"new", "!!!"}), 0, "", hint("widget.html", "'!!!'"));
  EXPECT_EQ(readFile(home.work() / "widget.html"), starterTemplate("!!!", "widget"));
  EXPECT_RUN(run({"new", "Clock", "--out", "sub/x.html"}), 1, "",
             "dovel: cannot write sub/x.html (No such file or directory)\n");
  std::filesystem::create_directory(home.work() / "sub");
  EXPECT_RUN(run({"new", "Clock", "--out", "sub/x.html"}), 0, "", hint("sub/x.html", "Clock"));
  EXPECT_EQ(readFile(home.work() / "sub/x.html"), starterTemplate("Clock", "clock"));
  EXPECT_TRUE(hub.requests().empty());

  struct stat status {};
  ASSERT_EQ(::stat((home.work() / "sub/x.html").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0444, 0444u);  // an ordinary readable file, not a private temporary
}

TEST_F(NewTest, RefusesToOverwriteWithoutForce) {
  writeFile("clock.html", "mine");
  EXPECT_RUN(run({"new", "Clock"}), 1, "", "dovel: clock.html already exists (use --force to overwrite)\n");
  EXPECT_RUN(run({"new", "Clock", "--force=yes"}), 1, "", "dovel: --force takes no value — run `dovel new --help`\n");
  EXPECT_EQ(readFile(home.work() / "clock.html"), "mine");
  EXPECT_RUN(run({"new", "Clock", "--force"}), 0, "", hint("clock.html", "Clock"));
  EXPECT_EQ(readFile(home.work() / "clock.html"), starterTemplate("Clock", "clock"));

  std::filesystem::create_directory(home.work() / "dir.html");
  EXPECT_RUN(run({"new", "Dir"}), 1, "", "dovel: dir.html already exists (use --force to overwrite)\n");
  EXPECT_RUN(run({"new", "Dir", "--force"}), 1, "", "dovel: cannot write dir.html (Is a directory)\n");
  // Nothing is left behind by the failed write.
  for (const auto& entry : std::filesystem::directory_iterator(home.work())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("dir.html.")) << entry.path();
  }
}

TEST_F(NewTest, BlankNameAndEmptyOut) {
  // Publishing would refuse the name.
  for (std::string name : {"", " ", "\u3000", "\u00a0", "\u2800", "\u3164", "\u200b"})
    EXPECT_RUN(run({"new", name}), 1, "", "dovel: new needs a name that is not blank\n");
  EXPECT_FALSE(std::filesystem::exists(home.work() / "widget.html"));
  EXPECT_RUN(run({"new", "Clock", "--out="}), 1, "", "dovel: cannot write '' (No such file or directory)\n");
}

TEST_F(NewTest, TheHintQuotesThePathAndTheNameForTheShell) {
  const std::string name = "Stats <b>$(id)</b></title><script>it's</script>";
  EXPECT_RUN(
      run({"new", name, "--out", "my stats.html"}), 0, "",
      "created 'my stats.html'\nnext:  dovel watch 'my stats.html' --name "
      "'Stats <b>$(id)</b></title><script>it'\\''s</script>'   (then save the file to see changes on the phone)\n");
  EXPECT_EQ(readFile(home.work() / "my stats.html"), starterTemplate(name, "stats-b-id-b-title-script-it-s-script"));
}

// A name or path with a line break, a tab, a bidi control, a joiner that
// joins nothing or a leading "=": the hint stays one line, and bash and zsh
// read its words back as the very name and path, in a UTF-8 locale or not.
TEST_F(NewTest, TheHintOfANameWithControlsPastesAsTheSameName) {
  if (auto why = whyNoPastingShells(); !why.empty()) GTEST_SKIP() << why;
  for (std::string name : {"two\nrows", "tab\there", "it's \\n not\a", "txt.\u202eexe \u200f", "Notes\u200c",
                           "x\u0085\U00013430", "=ls"}) {
    SCOPED_TRACE(name);
    const std::string path = (name.starts_with("=") ? "=" : "out\t") + std::to_string(name.size()) + ".html";
    auto created = run({"new", name, "--out", path, "--force"});
    ASSERT_EQ(created.status, 0) << created.err;
    auto hint = created.err.substr(created.err.find("next:  dovel watch ") + 19);
    hint = hint.substr(0, hint.find("   (then save"));
    EXPECT_EQ(hint.find('\n'), std::string::npos) << hint;
    for (const auto& shell : pastingShells()) {
      for (std::string locale : {"C.UTF-8", "C"}) {
        EXPECT_EQ(wordsAsRead(shell, {hint}, locale), (std::vector<std::string>{path, "--name", name}))
            << shell.label() << " in " << locale;
      }
    }
  }
}

// A path whose bytes are not UTF-8 shows as those bytes, and the hint
// pasted into the shell names the very file, in a UTF-8 locale or not.
TEST_F(NewTest, APathThatIsNotUTF8ShowsItsBytes) {
  for (auto [path, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Caf\xe9.html", "$'Caf\\xe9.html'"},
           {"\xff it's.html", "$'\\xff it\\'s.html'"},
       }) {
    SCOPED_TRACE(shown);
    EXPECT_RUN(run({"new", "Caf\u00e9", "--out", path}), 0, "",
               "created " + shown + "\nnext:  dovel watch " + shown +
                   " --name Caf\u00e9   (then save the file to see changes on the phone)\n");
    EXPECT_TRUE(std::filesystem::exists(home.work() / path));
    for (std::string locale : {"C.UTF-8", "C"}) {
      auto shellEnv = env;
      shellEnv["LC_ALL"] = locale;
      auto read = CLIProcess({"-c", "printf '%s' " + shown}, shellEnv, home.work(), false, "/bin/bash").finish();
      EXPECT_EQ(read.out, path) << locale;
    }
    EXPECT_RUN(run({"new", "Caf\u00e9", "--out", path}), 1, "",
               "dovel: " + shown + " already exists (use --force to overwrite)\n");
  }
}

TEST_F(NewTest, NeedsNoHubAddress) {
  env["DOVEL_URL"] = "not a url";
  EXPECT_RUN(run({"new", "Clock"}), 0, "", hint("clock.html", "Clock"));
  // The options that name a hub are not its own.
  EXPECT_RUN(run({"new", "Other", "--url", hub.baseURL()}), 1, "",
             "dovel: unknown option --url — run `dovel new --help`\n");
}

}  // namespace
}  // namespace dovel::test

// The installed copy: `cmake --install` to a temporary prefix in the
// standard layout, a moved tree that still runs, a door that finds the
// installed programs from another directory, pictures of one's own, the
// Debian package checked by lintian and run from its unpacked contents, and
// the man pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_steps.h"
#include "door_steps.h"

namespace krv::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPrograms = {"FORMA1.EXE", "FORMA2.EXE",  "FORMC1.EXE", "FORMC2.EXE", "FORMD1.EXE",
                                            "FORMD2.EXE", "FORMM1.EXE",  "FORMM2.EXE", "KRV1.EXE",   "KRVAPP.DAT",
                                            "KRVEND.EXE", "MENUSCR.EXE", "PREP.EXE"};

// Every file under `root`, as paths relative to it, sorted.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  std::sort(files.begin(), files.end());
  return files;
}

// The standard layout under a prefix (the package's under usr/).
std::vector<std::string> standard_tree(const std::string& base = "") {
  std::vector<std::string> files = {"bin/krvapp",
                                    "bin/krvapp-line",
                                    "bin/krvapp-local",
                                    "libexec/krvapp/krvcmd",
                                    "libexec/krvapp/krvpaint",
                                    "share/doc/krvapp/README.md",
                                    "share/doc/krvapp/changelog.gz",
                                    "share/doc/krvapp/copyright",
                                    "share/doc/krvapp/examples/krvapp.conf",
                                    "share/lintian/overrides/krvapp",
                                    "share/man/man1/krvapp-line.1.gz",
                                    "share/man/man1/krvapp-local.1.gz",
                                    "share/man/man1/krvapp.1.gz"};
  for (const std::string& p : kPrograms) files.push_back("libexec/krvapp/" + p);
  for (const auto& e : fs::directory_iterator(fs::path(KRV_SCREENS_DIR) / ".." / "docs" / "pictures"))
    files.push_back("share/doc/krvapp/docs/pictures/" + e.path().filename().string());
  for (std::string& f : files) f = base + f;
  std::sort(files.begin(), files.end());
  return files;
}

// Runs a shell command; its exit status, and its output (both streams) in `out`.
int shell(const std::string& command, std::string* out = nullptr) {
  const AppDir scratch(AppDir::empty);
  const std::string file = scratch.file("out");
  const int status = std::system((command + " >'" + file + "' 2>&1").c_str());
  if (out) *out = scratch.exists("out") ? scratch.read("out") : "";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A prefix the build is installed to, under a root removed with the test.
struct Installed {
  AppDir root{AppDir::empty};
  std::string prefix = root.file("prefix");
  Installed() {
    const std::string command =
        std::string("'") + KRV_CMAKE + "' --install '" + KRV_BUILD_DIR + "' --prefix '" + prefix + "'";
    std::string out;
    EXPECT_EQ(shell(command, &out), 0) << command << "\n" << out;
  }
  std::string path(const std::string& name) const { return prefix + "/" + name; }
  // Moves the whole tree elsewhere: nothing in it names its old place.
  void move(const std::string& to) {
    fs::rename(prefix, root.file(to));
    prefix = root.file(to);
  }
};

// The session of `krvapp-local [args] FOLDER` from the installed copy,
// FOLDER being the run's directory, emptied first; `prepare` may put files
// there.
AppRun local_run(const std::string& bin, const std::function<void(AppDir&)>& prepare = {},
                 std::vector<std::string> args = {}, std::map<std::string, std::optional<std::string>> env = {}) {
  return AppRun(
      [&](AppDir& d) {
        for (const std::string& f : d.files()) fs::remove_all(d.file(f));
        if (prepare) prepare(d);
      },
      std::move(env),
      [&](SessionOptions& o) {
        o.program = bin + "/krvapp-local";
        args.push_back(o.dir);
        o.args = args;
        o.dir = bin;  // started from the installed directory itself
      });
}

void fill_artist_and_quit(AppRun& run) {
  run.to_menu();
  std::vector<std::string> answers = {"Zed",   "Zed Q", "555-0101", "555-0102", "1977", "City", "State",
                                      "North", "Land",  "ZQ",       "AAA",      "BBB",  "5",    "9"};
  for (int i = 1; i <= 7; ++i) answers.push_back("other " + std::to_string(i));
  ASSERT_NO_FATAL_FAILURE(fill_form(run, FormAnswers{&kArtistLayout, answers, {}, "1", ""}));
  run.session.send(std::string(xterm::up) + std::string(xterm::enter));
  run.expect_at(23, 23, kEnterPrompt);
  run.session.send(xterm::enter);
  EXPECT_EQ(run.wait_end(), 0);
}

// A door session of `krvapp` (a path) in `door_dir`, which holds only the
// drop file: the programs must come from krvapp's installed place.
void door_session_from_elsewhere(const std::string& krvapp, const std::string& installed_programs) {
  AppDir door(AppDir::empty);
  door.write("DOOR32.SYS", door32_sys(2, "Zed", 45));
  SessionOptions o = krvapp_options(door.path());
  o.program = krvapp;
  o.args = {"--door", "DOOR32.SYS"};
  o.cp437 = true;
  PtySession s(o);
  ASSERT_NO_FATAL_FAILURE(to_menu(s));
  ASSERT_NO_FATAL_FAILURE(fill_artist(s));
  ASSERT_NO_FATAL_FAILURE(door_quit(s));
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(door.exists("inbox/AR-ART.APP")) << s.screen().dump();
  const std::string log = door.exists("krvapp.log") ? door.read("krvapp.log") : "";
  EXPECT_NE(log.find("node 2: programs from " + fs::weakly_canonical(installed_programs).string() +
                     " (the door directory holds none)"),
            std::string::npos)
      << log;
  EXPECT_FALSE(door.exists("node2"));
}

TEST(Install, TheStandardTreeRunsAFormAndADoorSessionFromAMovedPlace) {
  Installed in;
  ASSERT_EQ(tree(in.prefix), standard_tree());
  EXPECT_NE(in.root.read("prefix/share/doc/krvapp/examples/krvapp.conf").find("# board_name = VOLTHAVEN"),
            std::string::npos);
  in.move("moved");

  // The user's settings and an older application in the working folder stay.
  const std::string conf = "board_name = TESTBOARD\n";
  {
    AppRun run = local_run(in.path("bin"), [&](AppDir& d) {
      d.write("krvapp.conf", conf);
      d.write("OLD-MUS.APP", "kept\r\n");
    });
    ASSERT_NO_FATAL_FAILURE(fill_artist_and_quit(run));
    EXPECT_TRUE(run.session.screen().contains("AND UPLOAD iT TO THE TESTBOARD AT [612]555-0147"))
        << run.session.screen().dump();
    EXPECT_EQ(run.dir.files(), (std::vector<std::string>{"KRVAPP.DAT", "OLD-MUS.APP", "ZQ-ART.APP", "krvapp.conf"}));
    EXPECT_EQ(run.dir.read("krvapp.conf"), conf);
    EXPECT_EQ(run.dir.read("OLD-MUS.APP"), "kept\r\n");
    EXPECT_NE(run.dir.read("ZQ-ART.APP").find("Zed's Real Name is: Zed Q"), std::string::npos);
  }
  // The quit sequence deleted the working folder's copies, never the installed ones.
  EXPECT_EQ(tree(in.prefix), standard_tree());
  {
    AppRun again = local_run(in.path("bin"));
    again.to_menu();
    // The commented example, once.
    EXPECT_EQ(again.dir.read("krvapp.conf"), in.root.read("moved/share/doc/krvapp/examples/krvapp.conf"));
  }
  // A board that starts the door in a directory of its own with no programs.
  door_session_from_elsewhere(in.path("bin/krvapp"), in.path("libexec/krvapp"));
}

TEST(Install, NoRunConsumesTheInstalledCopy) {
  Installed in;
  {
    // krvapp started where its programs are installed.
    SessionOptions o = krvapp_options(in.path("libexec/krvapp"));
    o.program = in.path("bin/krvapp");
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_NE(s.output().find("start krvapp-local"), std::string::npos) << s.output();
  }
  for (const char* folder : {"libexec/krvapp", "bin"}) {
    // krvapp-local told to work there.
    SessionOptions o = krvapp_options(in.path("bin"));
    o.program = in.path("bin/krvapp-local");
    o.args = {in.path(folder)};
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 2) << folder;
    EXPECT_NE(s.output().find("holds the installed programs"), std::string::npos) << s.output();
  }
  {
    // A door started in the installed programs' directory with no --data.
    AppDir drop(AppDir::empty);
    drop.write("DOOR32.SYS", door32_sys(1, "Zed", 45));
    SessionOptions o = krvapp_options(in.path("libexec/krvapp"));
    o.program = in.path("bin/krvapp");
    o.args = {"--door", drop.file("DOOR32.SYS")};
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_NE(s.output().find("give --data a directory"), std::string::npos) << s.output();
  }
  EXPECT_EQ(tree(in.prefix), standard_tree());
}

// A picture of one's own, and what a picture's bytes after its end-of-file
// mark (a SAUCE record) are not: painted.
constexpr std::string_view kOwnIntro =
    "\x1b[0m\x1b[2J\x1b[5;10H\x1b[1;33mOUR OWN iNTRO\x1b[0m\x1b[1;1H\x1a\x1b[6;10HNOT PAINTED";

TEST(Install, APictureOfOnesOwnTakesItsProgramsPlace) {
  Installed in;
  {
    AppRun run = local_run(in.path("bin"), [](AppDir& d) {
      fs::create_directory(d.file("Pictures"));
      d.write("Pictures/krv1.AnS", kOwnIntro);
    });
    run.wait_intro();
    const Screen s = run.session.screen();
    EXPECT_EQ(s.row_text(5).substr(9, 13), "OUR OWN iNTRO") << s.dump();
    EXPECT_FALSE(s.contains("NOT PAINTED")) << s.dump();
    run.session.send(xterm::enter);
    expect_screen(run.session, picture("MENUSCR"));  // the others stay the shipped ones
  }
  {
    // A door directory's pictures/ in a node's layout, from the installed programs.
    AppDir door(AppDir::empty);
    door.write("DOOR32.SYS", door32_sys(4, "Zed", 45));
    fs::create_directory(door.file("pictures"));
    door.write("pictures/KRV1.ANS", kOwnIntro);
    SessionOptions o = krvapp_options(door.path());
    o.program = in.path("bin/krvapp");
    o.args = {"--door", "DOOR32.SYS"};
    o.cp437 = true;
    PtySession s(o);
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 5, 10, "OUR OWN iNTRO"));
    ASSERT_NO_FATAL_FAILURE(expect_at(s, 16, 25, kEnterPrompt));
    s.hang_up();
    EXPECT_TRUE(s.wait_exit().has_value());
    EXPECT_NE(door.read("krvapp.log").find("pictures from " + door.file("pictures") + ": KRV1.EXE <- KRV1.ANS"),
              std::string::npos)
        << door.read("krvapp.log");
  }
}

// The package as `apt install ./krvapp_<version>_<arch>.deb` would install it.
TEST(Package, LintianAcceptsItAndItsContentsRunAFormAndADoorSession) {
  AppDir out(AppDir::empty);
  std::string said;
  const std::string cpack = fs::path(KRV_CMAKE).parent_path().string() + "/cpack";
  ASSERT_EQ(
      shell("cd '" + out.path() + "' && '" + cpack + "' -G DEB --config '" + KRV_BUILD_DIR + "/CPackConfig.cmake'",
            &said),
      0)
      << said;
  std::string deb;
  for (const std::string& f : out.files())
    if (f.ends_with(".deb")) deb = out.file(f);
  ASSERT_TRUE(std::regex_match(fs::path(deb).filename().string(), std::regex(R"(krvapp_[0-9.]+_[a-z0-9]+\.deb)")))
      << deb;

  EXPECT_EQ(shell("lintian --fail-on error '" + deb + "'", &said), 0) << said;
  EXPECT_EQ(said.find("E: "), std::string::npos) << said;

  // What it depends on (dpkg-shlibdeps' list; nothing when every program is
  // linked statically) is there: dpkg would install it as it stands.
  EXPECT_EQ(shell("dpkg --no-act --install '" + deb + "'", &said), 0) << said;

  AppDir root(AppDir::empty);
  ASSERT_EQ(shell("dpkg-deb -x '" + deb + "' '" + root.path() + "'", &said), 0) << said;
  ASSERT_EQ(tree(root.path()), standard_tree("usr/"));
  {
    AppRun run = local_run(root.file("usr/bin"));
    ASSERT_NO_FATAL_FAILURE(fill_artist_and_quit(run));
    EXPECT_TRUE(run.dir.exists("ZQ-ART.APP"));
  }
  door_session_from_elsewhere(root.file("usr/bin/krvapp"), root.file("usr/libexec/krvapp"));
}

// The options a text names: "--name" in the usage, "Fl \-name" (or "\-name"
// after a bar) in mdoc.
std::set<std::string> options_in(const std::string& text, const char* pattern) {
  std::set<std::string> found;
  const std::regex option(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[1];
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    found.insert(name);
  }
  return found;
}

TEST(ManPages, LintCleanAndTheyNameWhatHelpNames) {
  const std::string man = std::string(KRV_SCREENS_DIR) + "/../man/";
  std::string said;
  std::vector<std::string> pages;
  for (const auto& e : fs::directory_iterator(man)) pages.push_back(e.path().filename().string());
  ASSERT_GE(pages.size(), 2u);
  for (const std::string& page : pages) {
    EXPECT_EQ(shell("mandoc -T lint -W warning '" + man + page + "'", &said), 0) << page << "\n" << said;
    EXPECT_EQ(said, "") << page;
    EXPECT_EQ(shell("groff -ww -z -mandoc '" + man + page + "'", &said), 0) << page << "\n" << said;
    EXPECT_EQ(said, "") << page;
  }
  struct Pair {
    std::string help_command, page;
  };
  for (const Pair& p : {Pair{std::string("'") + kKrvappPath + "' --help", "krvapp.1"},
                        Pair{std::string("'") + KRV_BUILD_DIR + "/krvapp-local' --help", "krvapp-local.1"},
                        Pair{std::string("'") + KRV_BUILD_DIR + "/krvapp-line' --help", "krvapp-line.1"}}) {
    ASSERT_EQ(shell(p.help_command, &said), 0) << said;
    std::ifstream in(man + p.page);
    const std::string roff((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string synopsis_and_options = roff.substr(roff.find(".Sh SYNOPSIS"));
    synopsis_and_options = synopsis_and_options.substr(0, synopsis_and_options.find(".Sh", 5)) +
                           roff.substr(roff.find(".Sh OPTIONS"),
                                       roff.find(".Sh", roff.find(".Sh OPTIONS") + 5) - roff.find(".Sh OPTIONS"));
    EXPECT_EQ(options_in(said, R"(--([a-z][a-z0-9-]*))"),
              options_in(synopsis_and_options, R"((?:^|[^-])\\-([a-z][a-z0-9]*(?:\\-[a-z0-9]+)*))"))
        << p.page;
  }
}

}  // namespace
}  // namespace krv::e2e

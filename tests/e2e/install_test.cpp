// The install step: a fresh `cmake --install` to a temporary prefix, then a
// form filled in through the installed copy, which no run may consume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app_steps.h"

namespace krv::e2e {
namespace {

const std::vector<std::string> kPrograms = {"FORMA1.EXE", "FORMA2.EXE",  "FORMC1.EXE", "FORMC2.EXE", "FORMD1.EXE",
                                            "FORMD2.EXE", "FORMM1.EXE",  "FORMM2.EXE", "KRV1.EXE",   "KRVAPP.DAT",
                                            "KRVEND.EXE", "MENUSCR.EXE", "PREP.EXE"};

std::vector<std::string> installed_files() {
  std::vector<std::string> files = kPrograms;
  for (const char* f : {"README.md", "docs", "krvapp", "krvapp-local", "krvapp.conf", "krvcmd"}) files.push_back(f);
  std::sort(files.begin(), files.end());
  return files;
}

// A prefix the build is installed to, removed with the test.
struct Installed {
  AppDir prefix{true};
  Installed() {
    const std::string command = std::string("'") + KRV_CMAKE + "' --install '" + KRV_BUILD_DIR + "' --prefix '" +
                                prefix.path() + "' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  std::string path(const std::string& name) const { return prefix.file(name); }
};

// The session of `krvapp-local FOLDER` from the installed copy, FOLDER being
// the run's directory, emptied first; `prepare` may put files there.
AppRun local_run(const Installed& in, const std::function<void(AppDir&)>& prepare = {}) {
  return AppRun(
      [&](AppDir& d) {
        for (const std::string& f : d.files()) d.remove(f);
        if (prepare) prepare(d);
      },
      {},
      [&](SessionOptions& o) {
        o.program = in.path("krvapp-local");
        o.args = {o.dir};
        o.dir = in.prefix.path();  // started from the installed directory itself
      });
}

TEST(Install, LaysOutOneDirectoryThatRunsAFormInAWorkingFolderAndStaysWhole) {
  Installed in;
  ASSERT_EQ(in.prefix.files(), installed_files());
  EXPECT_NE(in.prefix.read("krvapp.conf").find("# board_name = VOLTHAVEN"), std::string::npos);
  EXPECT_TRUE(in.prefix.exists("docs/pictures/KRV1.png"));

  // The user's settings and an older application in the working folder stay.
  const std::string conf = "board_name = TESTBOARD\n";
  {
    AppRun run = local_run(in, [&](AppDir& d) {
      d.write("krvapp.conf", conf);
      d.write("OLD-MUS.APP", "kept\r\n");
    });
    run.to_menu();
    std::vector<std::string> answers = {"Zed",   "Zed Q", "555-0101", "555-0102", "1977", "City", "State",
                                        "North", "Land",  "ZQ",       "AAA",      "BBB",  "5",    "9"};
    for (int i = 1; i <= 7; ++i) answers.push_back("other " + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(fill_form(run, FormAnswers{&kArtistLayout, answers, {}, "1", ""}));
    run.session.send(std::string(xterm::up) + std::string(xterm::enter));
    run.expect_at(23, 23, kEnterPrompt);
    run.session.send(xterm::enter);
    EXPECT_EQ(run.wait_end(), 0);
    EXPECT_TRUE(run.session.screen().contains("AND UPLOAD iT TO THE TESTBOARD AT [612]555-0147"))
        << run.session.screen().dump();
    EXPECT_EQ(run.dir.files(), (std::vector<std::string>{"KRVAPP.DAT", "OLD-MUS.APP", "ZQ-ART.APP", "krvapp.conf"}));
    EXPECT_EQ(run.dir.read("krvapp.conf"), conf);
    EXPECT_EQ(run.dir.read("OLD-MUS.APP"), "kept\r\n");
    EXPECT_NE(run.dir.read("ZQ-ART.APP").find("Zed's Real Name is: Zed Q"), std::string::npos);
  }
  // The quit sequence deleted the working folder's copies, never the installed ones.
  EXPECT_EQ(in.prefix.files(), installed_files());
  {
    AppRun again = local_run(in);
    again.to_menu();
    EXPECT_EQ(again.dir.read("krvapp.conf"), in.prefix.read("krvapp.conf"));  // the commented defaults, once
  }
}

TEST(Install, NoRunConsumesTheInstalledCopy) {
  Installed in;
  {
    // krvapp started in its own directory.
    SessionOptions o = krvapp_options(in.prefix.path());
    o.program = in.path("krvapp");
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_NE(s.output().find("start krvapp-local"), std::string::npos) << s.output();
  }
  {
    // krvapp-local told to work there.
    SessionOptions o = krvapp_options(in.prefix.path());
    o.program = in.path("krvapp-local");
    o.args = {"."};
    PtySession s(o);
    EXPECT_EQ(s.wait_exit(), 2);
  }
  EXPECT_EQ(in.prefix.files(), installed_files());
}

}  // namespace
}  // namespace krv::e2e

#include "dos/files.h"
#include "fs/names.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <gtest/gtest.h>

#include "run/stop.h"
#include "temp_dir.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

using testing::content_of;
using testing::entries;

// Each test runs in a fresh directory of its own, which is the current one.
class DosFiles : public ::testing::Test {
 protected:
  void TearDown() override { app_file().close_at_end(); }

  static void make_file(const std::string& name, const std::string& content = "x") {
    testing::make_file(name, content);
  }
  // The message the run stopped with, "" when it went on.
  template <typename F>
  static std::string stop_message(F&& f) {
    try {
      f();
    } catch (const ProgramEnd& e) {
      return e.kind() == ProgramEnd::Kind::stop ? e.message() : "not a stop";
    }
    return "";
  }
  testing::TempCurrentDir dir_{"krv-files"};
};

using Names = std::vector<std::string>;

TEST_F(DosFiles, FindFileIgnoresLetterCaseButNotHiddenFiles) {
  make_file("DiSTRO.APP");
  make_file(".hidden");
  make_file("exact");
  make_file("EXACT");
  fs::create_directory("sub");
  make_file("sub/Inner.txt");
  EXPECT_EQ(find_file("DISTRO.APP"), "DiSTRO.APP");
  EXPECT_EQ(find_file("distro.app"), "DiSTRO.APP");
  EXPECT_EQ(find_file("EXACT"), "EXACT");
  EXPECT_EQ(find_file("exact"), "exact");
  EXPECT_EQ(find_file("sub/INNER.TXT"), "sub/Inner.txt");
  EXPECT_EQ(find_file(".hidden"), std::nullopt);
  EXPECT_EQ(find_file(".HIDDEN"), std::nullopt);
  EXPECT_EQ(find_file("DISTRO.AP"), std::nullopt);
}

TEST_F(DosFiles, DeleteMatchesNamesAndWildcardsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    Names left;
  };
  const Case cases[] = {
      {"KRV1.EXE", {"FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}},
      {"krv1.exe", {"FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}},
      {"FORMA?.EXE", {"KRV1.EXE", "MENUSCR.EXE", "notes.txt"}},
      {"*.exe", {"notes.txt"}},
      {"*", {}},
      {"*S*", {"FORMA1.EXE", "FORMA2.exe", "KRV1.EXE"}},
  };
  for (const auto& c : cases) {
    for (const char* n : {"KRV1.EXE", "FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}) make_file(n);
    EXPECT_EQ(stop_message([&] { delete_file(c.pattern); }), "") << c.pattern;
    EXPECT_EQ(entries(), c.left) << c.pattern;
    for (const auto& n : entries()) fs::remove(n);
  }
}

TEST_F(DosFiles, DeleteNeverTouchesHiddenFilesOrDirectories) {
  make_file(".profile");
  fs::create_directory("DATA");
  EXPECT_EQ(stop_message([] { delete_file(".profile"); }), "File not found");
  EXPECT_EQ(stop_message([] { delete_file("data"); }), "File not found");
  EXPECT_EQ(stop_message([] { delete_file("*"); }), "File not found");
  EXPECT_TRUE(fs::exists(".profile"));
  EXPECT_TRUE(fs::exists("DATA"));
}

TEST_F(DosFiles, DeleteStops) {
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"MISSING.EXE", "File not found"}, {"", "Bad file name"},     {"a>b", "Bad file name"},
      {"a|b", "Bad file name"},          {"C:KRV1.EXE", "Bad file name"}, {"..", "Bad file name"},
      {"sub/", "Bad file name"},         {"*/x", "Bad file name"},  {"tab\tname", "Bad file name"},
      {"nodir/x", "File not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(stop_message([&] { delete_file(c.name); }), c.message) << c.name;
}

TEST_F(DosFiles, ReadOnlyFileStopsTheDeletionAfterTheFilesBeforeIt) {
  make_file("A.EXE");
  make_file("B.EXE");
  make_file("C.EXE");
  fs::permissions("B.EXE", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(stop_message([] { delete_file("*.EXE"); }), "Path/File access error");
  EXPECT_EQ(entries(), (Names{"B.EXE", "C.EXE"}));
}

TEST_F(DosFiles, TheOpenAppFileIsNotDeleted) {
  open_app_file("ARTIST.APP");
  EXPECT_EQ(stop_message([] { delete_file("artist.app"); }), "File already open");
  EXPECT_TRUE(fs::exists("ARTIST.APP"));
  close_app_file();
  EXPECT_EQ(stop_message([] { delete_file("artist.app"); }), "");
  EXPECT_FALSE(fs::exists("ARTIST.APP"));
}

TEST_F(DosFiles, OpeningAnExistingFileKeepsItsNameAndReplacesItsContent) {
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "old line " + std::to_string(i) + "\r\n";
  make_file("DiSTRO.APP", thirty);
  open_app_file("DISTRO.APP");
  EXPECT_EQ(app_file().name(), "DiSTRO.APP");
  for (int i = 1; i <= 5; ++i) app_file().print_line("new " + std::to_string(i));
  close_app_file();
  EXPECT_EQ(entries(), Names{"DiSTRO.APP"});
  EXPECT_EQ(content_of("DiSTRO.APP"), "new 1\r\nnew 2\r\nnew 3\r\nnew 4\r\nnew 5\r\n");
}

TEST_F(DosFiles, LinesAreWrittenWholeAndAtOnce) {
  const mode_t old_mask = umask(022);
  open_app_file("MUSiC.APP");
  umask(old_mask);
  const std::string long_line(300, 'x');
  const std::string bytes = std::string("caf\x82 \xdb\x01\t ") + '\0' + "end";
  app_file().print_line(long_line);
  // Before the close: nothing waits in a buffer.
  EXPECT_EQ(content_of("MUSiC.APP"), long_line + "\r\n");
  app_file().print_line(bytes);
  app_file().print_line("");
  close_app_file();
  EXPECT_EQ(content_of("MUSiC.APP"), long_line + "\r\n" + bytes + "\r\n\r\n");
  EXPECT_EQ(fs::status("MUSiC.APP").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DosFiles, ClosingTwiceOrNeverOpenedDoesNothing) {
  EXPECT_EQ(stop_message([] { close_app_file(); }), "");
  open_app_file("CODER.APP");
  app_file().print_line("one");
  EXPECT_EQ(stop_message([] {
              close_app_file();
              close_app_file();
            }),
            "");
  EXPECT_FALSE(app_file().is_open());
  EXPECT_EQ(content_of("CODER.APP"), "one\r\n");
}

TEST_F(DosFiles, OpenAndPrintStops) {
  make_file("LOCKED.APP");
  fs::permissions("LOCKED.APP", fs::perms::owner_read);
  fs::create_directory("Folder");
  make_file(".hidden.app");
  struct Case {
    std::string name;
    const char* message;
  };
  const Case cases[] = {
      {"", "Bad file name"},           {"*.APP", "Bad file name"},     {"A?.APP", "Bad file name"},
      {"a<b", "Bad file name"},        {"x\x7f", "Bad file name"},     {"C:X.APP", "Bad file name"},
      {"nodir/X.APP", "Path not found"}, {"LOCKED.APP", "Path/File access error"},
      {"locked.app", "Path/File access error"}, {"FOLDER", "Path/File access error"},
      {".hidden.app", "Path/File access error"},
      {std::string(300, 'n'), "Bad file name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stop_message([&] { open_app_file(c.name); }), c.message) << c.name;
    EXPECT_FALSE(app_file().is_open()) << c.name;
  }
  EXPECT_EQ(stop_message([] { app_file().print_line("x"); }), "Bad file name or number");
  open_app_file("ONE.APP");
  EXPECT_EQ(stop_message([] { open_app_file("TWO.APP"); }), "File already open");
  EXPECT_EQ(app_file().name(), "ONE.APP");
}

TEST_F(DosFiles, NoFreeHandleIsTooManyFiles) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime opens files of its own while a stop is thrown";
#endif
  EXPECT_EXIT(
      {
        rlimit none{};
        getrlimit(RLIMIT_NOFILE, &none);
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &none);
        const std::string message = stop_message([] { open_app_file("CODER.APP"); });
        std::fprintf(stderr, "%s", message.c_str());
        std::_Exit(message == "Too many files" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Too many files");
}

TEST_F(DosFiles, AFullDiskClosesTheFileAtOnce) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  fs::create_symlink("/dev/full", "FULL.APP");
  open_app_file("full.app");
  EXPECT_EQ(stop_message([] { app_file().print_line("answer"); }), "Disk full");
  EXPECT_FALSE(app_file().is_open());
}

TEST_F(DosFiles, RenameIgnoresCaseAndNeverReplaces) {
  make_file("DiSTRO.APP", "distro");
  make_file("MX-ART.APP", "artist");
  make_file("mx-code.app", "coder");
  EXPECT_FALSE(rename_file("DISTRO.APP", "MX-ART.APP"));
  EXPECT_FALSE(rename_file("DISTRO.APP", "mx-art.app"));
  EXPECT_FALSE(rename_file("DISTRO.APP", "MX-CODE.APP"));
  EXPECT_FALSE(rename_file("NOPE.APP", "NEW.APP"));
  EXPECT_FALSE(rename_file("DISTRO.APP", "DiSTRO.APP"));
  EXPECT_TRUE(rename_file("DISTRO.APP", "JD-ART.APP"));
  EXPECT_EQ(content_of("JD-ART.APP"), "distro");
  EXPECT_EQ(content_of("MX-ART.APP"), "artist");
  EXPECT_EQ(content_of("mx-code.app"), "coder");
  // A change of letter case alone renames the file itself.
  EXPECT_TRUE(rename_file("mx-code.app", "MX-CODE.APP"));
  EXPECT_EQ(entries(), (Names{"JD-ART.APP", "MX-ART.APP", "MX-CODE.APP"}));
}

TEST_F(DosFiles, RenameNeedsAVisibleOrdinarySource) {
  make_file(".secret");
  fs::create_directory("DIR");
  EXPECT_FALSE(rename_file(".secret", "open"));
  EXPECT_FALSE(rename_file("dir", "other"));
  EXPECT_EQ(entries(), (Names{".secret", "DIR"}));
}

TEST_F(DosFiles, RenameTakesOnlyAPlainFileName) {
  struct Case {
    std::string to;
    bool plain;
  };
  const Case cases[] = {
      {"JD-ART.APP", true}, {"-ART.APP", true}, {"$(id)-ART.APP", true}, {"a;b", true},
      {"\x8e\x99-MUS.APP", true}, {"a/b", false}, {"../x", false}, {"a>b", false},
      {"a<b", false}, {"|sh", false}, {"x; rm -rf ~", false}, {"a b", false},
      {"\"q\"", false}, {"c:x", false}, {"a\\b", false}, {"*.APP", false},
      {"?", false}, {"", false}, {".", false}, {"..", false}, {".x", false},
      {"tab\t", false}, {"del\x7f", false}, {std::string("nul") + '\0', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_file_name(c.to), c.plain) << c.to;
    make_file("SOURCE.APP");
    EXPECT_EQ(rename_file("source.app", c.to), c.plain) << c.to;
    for (const auto& n : entries()) fs::remove(n);
  }
}

}  // namespace
}  // namespace krv

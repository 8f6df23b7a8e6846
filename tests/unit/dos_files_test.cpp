/*
 * Checks finding, deleting, writing and renaming of files against a real directory: a test lays
 * out files, links, pipes or locks, makes a call, then compares the names and bytes left behind.
 * Stops are exceptions, which the fixture turns into their text, so one comparison covers both
 * outcomes, with "" meaning that the call went on. The fixture's one application file is shared
 * with the deletion, which has to know what is open. Its calls go in the order open, print_line,
 * close, rename_written, and its lock outlasts the close. Tests with a table run their cases in a
 * single directory, so each round must clear away what it made.
 */
#include "dos/files.h"
#include "fs/names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <fstream>
#include <sstream>
#include <utility>
#include <gtest/gtest.h>

#include "run/stop.h"
#include "temp_dir.h"

namespace krv {
namespace {

namespace fs = std::filesystem;

using testing::content_of;
using testing::entries;
using testing::FileSizeLimit;

// Each test runs in a fresh directory of its own, which is the current one.
class DosFiles : public ::testing::Test {
 protected:
  // Runs even after a failed check, so a test may end with the application file still open.
  void TearDown() override { file.close_at_end(); }

  static void make_file(const std::string& name, const std::string& content = "x") {
    testing::make_file(name, content);
  }
  // The message the run stopped with, "" when it went on.
  template <typename F>
  static std::string stop_message(F&& f) {
    // Catches ProgramEnd alone: any other exception passes through and fails the test instead of
    // being taken for a stop.
    try {
      f();
    } catch (const ProgramEnd& e) {
      // An end of another kind gets a text that no test expects, so it can pass neither for a stop
      // nor for a normal return.
      return e.kind() == ProgramEnd::Kind::stop ? e.message() : "not a stop";
    }
    return "";
  }
  // Declared before the application file, so the directory is current before that file exists and
  // outlives it: members are destroyed in reverse order.
  testing::TempCurrentDir dir_{"krv-files"};
  AppFile file;  // the run's application file
};

using Names = std::vector<std::string>;

TEST_F(DosFiles, FindFileIgnoresLetterCaseButNotHiddenFiles) {
  make_file("DiSTRO.APP");
  make_file(".hidden");
  // Two names that differ in case alone need a file system that tells them apart. They show that
  // an exact spelling wins over a match in other case.
  make_file("exact");
  make_file("EXACT");
  fs::create_directory("sub");
  make_file("sub/Inner.txt");
  EXPECT_EQ(find_file("DISTRO.APP"), "DiSTRO.APP");
  EXPECT_EQ(find_file("distro.app"), "DiSTRO.APP");
  EXPECT_EQ(find_file("EXACT"), "EXACT");
  EXPECT_EQ(find_file("exact"), "exact");
  // The match without regard to case works on the last part of a path too, and the result keeps
  // the directory in front.
  EXPECT_EQ(find_file("sub/INNER.TXT"), "sub/Inner.txt");
  // Hidden files stay unfound even when spelled exactly, so this is a rule of the lookup and not a
  // failed match.
  EXPECT_EQ(find_file(".hidden"), std::nullopt);
  EXPECT_EQ(find_file(".HIDDEN"), std::nullopt);
  EXPECT_EQ(find_file("DISTRO.AP"), std::nullopt);
}

TEST_F(DosFiles, DeleteMatchesNamesAndWildcardsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    // Listed in byte order, capitals before small letters, because the comparison with entries()
    // is one of whole vectors. "*S*" takes MENUSCR.EXE and also notes.txt, whose s is small, and
    // so leaves the two FORMA files and KRV1.EXE.
    Names left;
  };
  // clang-format off
  const Case cases[] = {
      {"KRV1.EXE", {"FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}},
      {"krv1.exe", {"FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}},
      {"FORMA?.EXE", {"KRV1.EXE", "MENUSCR.EXE", "notes.txt"}},
      {"*.exe", {"notes.txt"}},
      {"*", {}},
      {"*S*", {"FORMA1.EXE", "FORMA2.exe", "KRV1.EXE"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // The full set is made again for every pattern, so what one case deleted can't affect the
    // next.
    for (const char* n : {"KRV1.EXE", "FORMA1.EXE", "FORMA2.exe", "MENUSCR.EXE", "notes.txt"}) make_file(n);
    EXPECT_EQ(stop_message([&] { delete_file(c.pattern, file); }), "") << c.pattern;
    EXPECT_EQ(entries(), c.left) << c.pattern;
    // Clears the files the pattern spared, which would otherwise be counted in the next case.
    for (const auto& n : entries()) fs::remove(n);
  }
}

// A "*" or "?" in a file's name is an ordinary character: the wildcards match
// it like any other, and a "*" in the pattern is always a wildcard. This is
// fault 9 of the fault table (tests/e2e/fault_table_test.cpp): "*" missed
// the name "*a". Its row is here since no run reaches it from outside.
TEST_F(DosFiles, DeleteMatchesNamesThatHoldWildcardCharacters) {
  struct Case {
    const char* pattern;
    // "?A" takes "*a" alone: the "?" stands for the star and the A matches without regard to case,
    // while "b*" is as long but ends otherwise. "a*c" takes "a*b*c", so the pattern's star has to
    // cover "*b*", stars included.
    Names left;
  };
  // clang-format off
  const Case cases[] = {
      {"*", {}},
      {"*b*", {"*a", "x?y"}},
      {"a*c", {"*a", "b*", "x?y"}},
      {"*a", {"a*b*c", "b*", "x?y"}},
      {"x?y", {"*a", "a*b*c", "b*"}},
      {"?A", {"a*b*c", "b*", "x?y"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    for (const char* n : {"*a", "b*", "x?y", "a*b*c"}) make_file(n);
    EXPECT_EQ(stop_message([&] { delete_file(c.pattern, file); }), "") << c.pattern;
    EXPECT_EQ(entries(), c.left) << c.pattern;
    for (const auto& n : entries()) fs::remove(n);
  }
}

TEST_F(DosFiles, DeleteNeverTouchesHiddenFilesOrDirectories) {
  make_file(".profile");
  fs::create_directory("DATA");
  EXPECT_EQ(stop_message([&] { delete_file(".profile", file); }), "File not found");
  // DATA would match without regard to case, but a directory doesn't count as a file, so the
  // answer is the same as for a name that isn't there.
  EXPECT_EQ(stop_message([&] { delete_file("data", file); }), "File not found");
  // A wildcard that matches nothing is a stop as well, not a deletion of zero files that succeeds.
  EXPECT_EQ(stop_message([&] { delete_file("*", file); }), "File not found");
  EXPECT_TRUE(fs::exists(".profile"));
  EXPECT_TRUE(fs::exists("DATA"));
}

TEST_F(DosFiles, DeleteStops) {
  // A malformed name is told apart from an absent one: a drive letter, a wildcard in the directory
  // part, an empty last part or a control character gives "Bad file name". A well-formed path
  // through a missing directory gives "File not found", where opening the application file gives
  // "Path not found".
  struct Case {
    const char* name;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"MISSING.EXE", "File not found"}, {"", "Bad file name"},           {"a>b", "Bad file name"},
      {"a|b", "Bad file name"},          {"C:KRV1.EXE", "Bad file name"}, {"..", "Bad file name"},
      {"sub/", "Bad file name"},         {"*/x", "Bad file name"},        {"tab\tname", "Bad file name"},
      {"nodir/x", "File not found"},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(stop_message([&] { delete_file(c.name, file); }), c.message) << c.name;
}

TEST_F(DosFiles, ReadOnlyFileStopsTheDeletionAfterTheFilesBeforeIt) {
  make_file("A.EXE");
  make_file("B.EXE");
  make_file("C.EXE");
  // The system would let a read-only file be removed, since that takes write permission on the
  // directory alone. The stop therefore depends on the file's own mode being looked at.
  fs::permissions("B.EXE", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(stop_message([&] { delete_file("*.EXE", file); }), "Path/File access error");
  // The matches are taken in name order, with no undoing: A.EXE is already gone when B.EXE stops
  // the run, and C.EXE is not reached.
  EXPECT_EQ(entries(), (Names{"B.EXE", "C.EXE"}));
}

TEST_F(DosFiles, TheOpenAppFileIsNotDeleted) {
  file.open("ARTIST.APP");
  // The pattern differs from the open file's name in case, so the test for an open file has to use
  // the name found on disk, not the one typed.
  EXPECT_EQ(stop_message([&] { delete_file("artist.app", file); }), "File already open");
  EXPECT_TRUE(fs::exists("ARTIST.APP"));
  // Closing is enough to allow the deletion, although the lock kept for the rename is still there
  // at this point.
  file.close();
  EXPECT_EQ(stop_message([&] { delete_file("artist.app", file); }), "");
  EXPECT_FALSE(fs::exists("ARTIST.APP"));
}

// A link is an entry of its own, whatever it points to: deleting it removes
// the link and never touches, nor looks at, its target.
TEST_F(DosFiles, DeletingALinkRemovesTheLinkAlone) {
  fs::create_directory("elsewhere");
  struct Case {
    const char* name;
    // Returns nothing because ASSERT_EQ needs a void function. A failed one leaves this lambda
    // alone, and the test goes on.
    std::function<void()> lay_out;
    const char* pattern;
    const char* message;
    Names left;
  };
  // clang-format off
  const Case cases[] = {
      {"to a file", [&] { fs::create_symlink("elsewhere/target", "KRV1.EXE"); }, "KRV1.EXE", "", {}},
      {"to a read-only file",
       [&] {
         ::chmod("elsewhere/target", 0444);
         // If the link were followed, the target's read-only mode would stop the deletion. The
         // empty message expected shows that the link itself is judged.
         fs::create_symlink("elsewhere/target", "KRV1.EXE");
       },
       "krv1.exe",
       "",
       {}},
      {"to a directory", [&] { fs::create_directory_symlink("elsewhere", "MENUSCR.EXE"); }, "MENUSCR.EXE", "", {}},
      {"dangling", [&] { fs::create_symlink("elsewhere/nothing", "FORMA1.EXE"); }, "FORMA1.EXE", "", {}},
      {"matched by a wildcard",
       [&] {
         // One link and one ordinary file match the same pattern, and both must go.
         fs::create_symlink("elsewhere/target", "FORMA1.EXE");
         make_file("FORMA2.EXE");
       },
       "FORMA?.EXE",
       "",
       {}},
      {"to the open application file",
       [&] {
         // The deletion is given an open application file and a link that leads to it. It must not
         // answer "File already open", since the name to delete is the link's.
         file.open("ARTIST.APP");
         fs::create_symlink("ARTIST.APP", "KRVEND.EXE");
       },
       "KRVEND.EXE",
       "",
       {"ARTIST.APP"}},
      {"a pipe is no file", [&] { ASSERT_EQ(mkfifo("PREP.EXE", 0644), 0); }, "PREP.EXE", "File not found", {"PREP.EXE"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Written afresh before the links are laid out, so the check on its content below speaks for
    // this case alone.
    make_file("elsewhere/target", "kept\r\n");
    c.lay_out();
    EXPECT_EQ(stop_message([&] { delete_file(c.pattern, file); }), c.message) << c.name;
    Names left = entries();
    // The directory with the targets is there in every case, so it is taken out before the
    // comparison and is also spared by the clean-up below.
    left.erase(std::remove(left.begin(), left.end(), "elsewhere"), left.end());
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(content_of("elsewhere/target"), "kept\r\n") << c.name;
    EXPECT_EQ(fs::status("elsewhere").type(), fs::file_type::directory) << c.name;
    // One case leaves the application file open, and a later open would stop with "File already
    // open".
    file.close_at_end();
    for (const auto& n : left) fs::remove(n);
    ::chmod("elsewhere/target", 0644);
  }
}

TEST_F(DosFiles, OpeningAnExistingFileKeepsItsNameAndReplacesItsContent) {
  // The old content is far longer than the new, 381 bytes against 35, so a file written over but
  // not cut short would show old lines after the fifth new one.
  std::string thirty;
  for (int i = 1; i <= 30; ++i) thirty += "old line " + std::to_string(i) + "\r\n";
  make_file("DiSTRO.APP", thirty);
  file.open("DISTRO.APP");
  // The name is the one found on disk, not the one asked for.
  EXPECT_EQ(file.name(), "DiSTRO.APP");
  for (int i = 1; i <= 5; ++i) file.print_line("new " + std::to_string(i));
  file.close();
  EXPECT_EQ(entries(), Names{"DiSTRO.APP"});
  EXPECT_EQ(content_of("DiSTRO.APP"), "new 1\r\nnew 2\r\nnew 3\r\nnew 4\r\nnew 5\r\n");
}

TEST_F(DosFiles, LinesAreWrittenWholeAndAtOnce) {
  // Under this mask a file created with the usual mode 0666 would come out as 0644, readable by
  // everybody, so the permission check at the end can tell the difference. The old mask comes back
  // right after the open.
  const mode_t old_mask = umask(022);
  file.open("MUSiC.APP");
  umask(old_mask);
  const std::string long_line(300, 'x');
  // The zero byte is added as a character because a string literal would end there. With the
  // control characters and high bytes it shows that a line goes out by its length and unchanged.
  const std::string bytes = std::string("caf\x82 \xdb\x01\t ") + '\0' + "end";
  file.print_line(long_line);
  // Before the close: nothing waits in a buffer.
  EXPECT_EQ(content_of("MUSiC.APP"), long_line + "\r\n");
  file.print_line(bytes);
  // An empty line still writes its CR LF, the second pair at the end of the expected content.
  file.print_line("");
  file.close();
  EXPECT_EQ(content_of("MUSiC.APP"), long_line + "\r\n" + bytes + "\r\n\r\n");
  // It holds the applicant's phone number: its owner's alone, whatever the umask.
  EXPECT_EQ(fs::status("MUSiC.APP").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DosFiles, ClosingTwiceOrNeverOpenedDoesNothing) {
  EXPECT_EQ(stop_message([&] { file.close(); }), "");
  file.open("CODER.APP");
  file.print_line("one");
  // Both calls stand in one lambda, so a stop from either would show.
  EXPECT_EQ(stop_message([&] {
              file.close();
              file.close();
            }),
            "");
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(content_of("CODER.APP"), "one\r\n");
}

TEST_F(DosFiles, OpenAndPrintStops) {
  // Read-only, hidden and directory entries stay in place for the whole table, as no refused open
  // may remove or change them.
  make_file("LOCKED.APP");
  fs::permissions("LOCKED.APP", fs::perms::owner_read);
  fs::create_directory("Folder");
  make_file(".hidden.app");
  // A name with a wildcard or a control character, or one of 300 characters, is bad in itself. One
  // that leads to an entry which can't be written is an access error, and "locked.app" and
  // "FOLDER" get there through the match without regard to case. The hidden file is refused too,
  // although the lookup doesn't report it.
  struct Case {
    std::string name;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"", "Bad file name"},
      {"*.APP", "Bad file name"},
      {"A?.APP", "Bad file name"},
      {"a<b", "Bad file name"},
      {"x\x7f", "Bad file name"},
      {"C:X.APP", "Bad file name"},
      {"nodir/X.APP", "Path not found"},
      {"LOCKED.APP", "Path/File access error"},
      {"locked.app", "Path/File access error"},
      {"FOLDER", "Path/File access error"},
      {".hidden.app", "Path/File access error"},
      {std::string(300, 'n'), "Bad file name"},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(stop_message([&] { file.open(c.name); }), c.message) << c.name;
    // A refused open must leave nothing open, or the next case would get "File already open"
    // instead of its own message.
    EXPECT_FALSE(file.is_open()) << c.name;
  }
  EXPECT_EQ(stop_message([&] { file.print_line("x"); }), "Bad file name or number");
  file.open("ONE.APP");
  // The second open stops before it changes anything: the first file remains the open one and
  // keeps its name.
  EXPECT_EQ(stop_message([&] { file.open("TWO.APP"); }), "File already open");
  EXPECT_EQ(file.name(), "ONE.APP");
}

TEST_F(DosFiles, NoFreeHandleIsTooManyFiles) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime opens files of its own while a stop is thrown";
#endif
  // The block runs in a child process, so the lowered limit ends with it. A soft limit of 0
  // refuses new descriptors but leaves those already open usable, which is why the message can
  // still go out on stderr. _Exit then ends the child without running exit handlers.
  EXPECT_EXIT(
      {
        rlimit none{};
        getrlimit(RLIMIT_NOFILE, &none);
        none.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &none);
        const std::string message = stop_message([&] { file.open("CODER.APP"); });
        std::fprintf(stderr, "%s", message.c_str());
        std::_Exit(message == "Too many files" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "Too many files");
}

TEST_F(DosFiles, AFullDiskLeavesOnlyWholeLinesAndClosesTheFileAtOnce) {
  // "first" CR LF is 7 bytes, "second line" CR LF 13 more.
  struct Case {
    const char* name;
    // The bytes the file may grow to. With 7 + 5 there is room for the first line and "secon", and
    // with 7 + 12 for all but the last LF. In both cases the part of the second line is taken back
    // and 7 bytes remain.
    rlim_t room;
    std::string kept;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing taken", 0, ""},
      {"within the first line", 3, ""},
      {"within the second line", 7 + 5, "first\r\n"},
      {"between the line end's two bytes", 7 + 12, "first\r\n"},
      {"at a line's end", 7, "first\r\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    file.open("ARTIST.APP");
    std::string message;
    {
      // The limit has a block of its own so that it covers the printing and not the checks after
      // it.
      FileSizeLimit limit(c.room);
      message = stop_message([&] {
        file.print_line("first");
        file.print_line("second line");
        // Not reached in any case: even the largest room, 19 bytes, is too small for the 20 of the
        // first two lines.
        file.print_line("third");
      });
    }
    EXPECT_EQ(message, "Disk full") << c.name;
    EXPECT_FALSE(file.is_open()) << c.name;
    EXPECT_EQ(content_of("ARTIST.APP"), c.kept) << c.name;
    // Comes after the file has already closed itself, and has to be harmless then.
    file.close_at_end();
    fs::remove("ARTIST.APP");
  }
}

// What may stand under the application file's name. Only a regular file of
// the run's own is opened: nothing is followed, nothing waited on, and a file
// another run holds is left as it is.
TEST_F(DosFiles, OnlyARegularFileNobodyElseHoldsIsOpened) {
  fs::create_directory("elsewhere");
  struct Case {
    const char* name;
    std::function<void()> lay_out;
    const char* message;
  };
  // A flock belongs to the open file description, not to the process, so a second open in this
  // same test conflicts just as another run's would.
  int rival = -1;  // another run's hold on the file: an open file description of its own, locked
  // clang-format off
  const Case cases[] = {
      {"a pipe", [&] { ASSERT_EQ(mkfifo("ARTIST.APP", 0644), 0); }, "Path/File access error"},
      {"a pipe with a reader",
       [&] {
         ASSERT_EQ(mkfifo("artist.app", 0644), 0);
         // Without O_NONBLOCK this open would wait for a writer. With a reader present an open for
         // writing succeeds at once, so the pipe has to be refused for its type and not because
         // the open failed.
         rival = ::open("artist.app", O_RDONLY | O_NONBLOCK);
       },
       "Path/File access error"},
      {"a link to a file elsewhere", [&] { fs::create_symlink("elsewhere/victim", "ARTIST.APP"); },
       "Path/File access error"},
      {"a link in other letter case", [&] { fs::create_symlink("elsewhere/victim", "Artist.App"); },
       "Path/File access error"},
      {"a dangling link", [&] { fs::create_symlink("elsewhere/nothing", "ARTIST.APP"); }, "Path/File access error"},
      {"a hard link to a file elsewhere", [&] { fs::create_hard_link("elsewhere/victim", "ARTIST.APP"); },
       "Path/File access error"},
      {"a link to a directory", [&] { fs::create_directory_symlink("elsewhere", "ARTIST.APP"); },
       "Path/File access error"},
      {"a file another run holds",
       [&] {
         make_file("ARTIST.APP", "Artist App For Other\r\n");
         rival = ::open("ARTIST.APP", O_WRONLY);
         // LOCK_NB makes a lock that can't be had a failed check instead of a test that hangs.
         ASSERT_EQ(flock(rival, LOCK_EX | LOCK_NB), 0);
       },
       "Permission denied"},
      {"a file another run holds, in other letter case",
       [&] {
         // The lock has to be met on the file found under another spelling, not on a new
         // ARTIST.APP made beside it.
         make_file("artist.APP", "Artist App For Other\r\n");
         rival = ::open("artist.APP", O_WRONLY);
         ASSERT_EQ(flock(rival, LOCK_EX | LOCK_NB), 0);
       },
       "Permission denied"},
  };
  // clang-format on
  for (const auto& c : cases) {
    make_file("elsewhere/victim", "not the program's\r\n");
    c.lay_out();
    const Names before = entries();
    // The directory holds two entries here, "elsewhere" and the one just laid out, so the other
    // name is taken whichever comes first.
    const std::string entry = before.front() == "elsewhere" ? before.back() : before.front();
    // symlink_status doesn't follow links, so a link to a file isn't regular here. Pipes are left
    // out as well: reading one for its content could wait for ever.
    const bool regular = fs::is_regular_file(fs::symlink_status(entry));
    const std::string held = regular ? content_of(entry) : "";
    EXPECT_EQ(stop_message([&] { file.open("ARTIST.APP"); }), c.message) << c.name;
    EXPECT_FALSE(file.is_open()) << c.name;
    EXPECT_EQ(entries(), before) << c.name;
    // Besides the locked files this covers the hard link, which is a regular file and must be
    // refused without being emptied.
    if (regular) {
      EXPECT_EQ(content_of(entry), held) << c.name;
    }
    EXPECT_EQ(content_of("elsewhere/victim"), "not the program's\r\n") << c.name;
    // An open that creates files and follows links would have made the dangling link's target.
    EXPECT_FALSE(fs::exists("elsewhere/nothing")) << c.name;
    // Closing drops the rival's lock. The exchange puts back -1, so a later case without a rival
    // doesn't close the same number again.
    if (rival >= 0) ::close(std::exchange(rival, -1));
    for (const auto& n : entries())
      if (n != "elsewhere") fs::remove(n);
  }
}

// The file is held from the open to the form's rename, and only the file held
// is renamed.
TEST_F(DosFiles, TheFileIsHeldUntilItsRenameAndOnlyItIsRenamed) {
  // Tries to take the lock through an open of its own: failure means that somebody has it. If the
  // try succeeds, the close gives the lock back at once, and a file that can't be opened counts as
  // not held.
  auto held_by_someone = [](const char* name) {
    const int fd = ::open(name, O_RDONLY);
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0) ::close(fd);
    return held;
  };
  make_file("ARTIST.APP", "an old application\r\n");
  file.open("ARTIST.APP");
  file.print_line("mine");
  EXPECT_TRUE(held_by_someone("ARTIST.APP"));
  file.close();
  EXPECT_TRUE(held_by_someone("ARTIST.APP")) << "held until the rename";
  // The old name is matched without regard to case, and the result is the new name as it stands on
  // disk.
  EXPECT_EQ(file.rename_written("artist.app", "AR-ART.APP"), "AR-ART.APP");
  EXPECT_EQ(entries(), Names{"AR-ART.APP"});
  EXPECT_EQ(content_of("AR-ART.APP"), "mine\r\n");
  EXPECT_FALSE(held_by_someone("AR-ART.APP")) << "let go after the rename";
  // The file is there under that name, but the first rename used up the hold, and without one
  // there is nothing to prove it is the run's own.
  EXPECT_EQ(file.rename_written("AR-ART.APP", "X-ART.APP"), std::nullopt) << "nothing held any more";

  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // between the close and the rename
    Names left;
  };
  // clang-format off
  const Case cases[] = {
      {"another file put under the name",
       [&] {
         // The same name now stands for a different file, so comparing names would not be enough:
         // the entry has to be the very file that is held.
         fs::remove("CODER.APP");
         make_file("CODER.APP", "someone else's\r\n");
       },
       Names{"CODER.APP"}},
      {"a link to the file put under the name",
       [&] {
         // Following this link would lead to the held file and make the entry look right. The
         // refusal shows that the link itself is compared.
         fs::rename("CODER.APP", "KEPT");
         fs::create_symlink("KEPT", "CODER.APP");
       },
       Names{"CODER.APP", "KEPT"}},
      {"the file gone", [&] { fs::remove("CODER.APP"); }, Names{}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Also clears AR-ART.APP from the first part of the test.
    for (const auto& n : entries()) fs::remove(n);
    // From the second case on, this open follows a refused rename, so a refusal must leave the
    // application file ready to be opened again.
    file.open("CODER.APP");
    file.print_line("mine");
    file.close();
    c.meanwhile();
    EXPECT_EQ(file.rename_written("CODER.APP", "CD-CODE.APP"), std::nullopt) << c.name;
    EXPECT_EQ(entries(), c.left) << c.name;
  }
}

// The new name is made in the system's encoding from the CP437 initials, and
// never holds a control character there: outside a UTF-8 locale the glyphs
// 0x80-0x9F would be the C1 controls, so such a name is refused as REN
// refuses one (the file keeps its name).
TEST_F(DosFiles, TheNewNameIsInTheSystemsEncoding) {
  struct Case {
    // LC_ALL goes before LC_CTYPE and that before LANG, and an empty value counts as unset: LC_ALL
    // "" with LANG en_US.UTF-8 gives UTF-8, while LC_ALL "C" with the same LANG leaves the byte as
    // typed.
    std::map<std::string, const char*> env;  // nullptr: unset
    std::string typed;                       // CP437
    // The byte 0x82 is an e with an acute accent in CP437, so under C.UTF-8 it becomes the two
    // bytes C3 A9. Under LC_ALL "C" it would stay 0x82, and the name is refused.
    std::string name;                        // as the system keeps it; "": refused
  };
  // clang-format off
  const Case cases[] = {
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "C.UTF-8"}}, "\x82-ART.APP", "\xc3\xa9-ART.APP"},
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", "de_DE.utf8@euro"}, {"LANG", "C"}},
       "\x8e\x99\xe1-MUS.APP",
       "\xc3\x84\xc3\x96\xc3\x9f-MUS.APP"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", nullptr}, {"LANG", "en_US.UTF-8"}}, "\xdb-CODE.APP", "\xe2\x96\x88-CODE.APP"},
      {{{"LC_ALL", "C"}, {"LC_CTYPE", nullptr}, {"LANG", "en_US.UTF-8"}}, "\xe1-ART.APP", "\xe1-ART.APP"},
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", nullptr}}, "\xa4-ART.APP", "\xa4-ART.APP"},
      {{{"LC_ALL", "C"}, {"LC_CTYPE", nullptr}, {"LANG", "en_US.UTF-8"}}, "\x82-ART.APP", ""},
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", nullptr}}, "\x9b" "2J-ART.APP", ""},
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "C.UTF-8"}}, "\x9b" "2J-ART.APP", "\xc2\xa2" "2J-ART.APP"},
      {{{"LC_ALL", nullptr}, {"LC_CTYPE", nullptr}, {"LANG", "C.UTF-8"}}, "JD-ART.APP", "JD-ART.APP"},
  };
  // clang-format on
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(n);
    // The value is copied because setenv may overwrite or free what getenv pointed to.
    saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  for (const auto& c : cases) {
    for (const auto& [n, v] : c.env) v ? setenv(n.c_str(), v, 1) : unsetenv(n.c_str());
    if (!c.name.empty()) {
      EXPECT_EQ(system_file_name(c.typed), c.name) << c.typed;
    }
    file.open("ARTIST.APP");
    file.print_line("Initials: " + c.typed);
    file.close();
    // A refused name leaves the file where it was, with its lines in it.
    const std::string now = c.name.empty() ? "ARTIST.APP" : c.name;
    EXPECT_EQ(file.rename_written("ARTIST.APP", c.typed),
              c.name.empty() ? std::nullopt : std::optional<std::string>(c.name))
        << c.typed;
    EXPECT_EQ(entries(), Names{now});
    // The content stays CP437.
    EXPECT_EQ(content_of(now), "Initials: " + c.typed + "\r\n");
    for (const auto& n : entries()) fs::remove(n);
  }
  // The environment belongs to the whole test process, so later tests need the old values back,
  // with those that were unset unset again.
  for (const auto& [n, v] : saved) v ? setenv(n.c_str(), v->c_str(), 1) : unsetenv(n.c_str());
}

TEST_F(DosFiles, RenameIgnoresCaseAndNeverReplaces) {
  make_file("DiSTRO.APP", "distro");
  make_file("MX-ART.APP", "artist");
  make_file("mx-code.app", "coder");
  EXPECT_FALSE(rename_file("DISTRO.APP", "MX-ART.APP"));
  // The new name counts as taken when an entry differs from it in case alone. Without that rule
  // two files would stand there that the lookup can hardly tell apart.
  EXPECT_FALSE(rename_file("DISTRO.APP", "mx-art.app"));
  EXPECT_FALSE(rename_file("DISTRO.APP", "MX-CODE.APP"));
  EXPECT_FALSE(rename_file("NOPE.APP", "NEW.APP"));
  // The source is found as DiSTRO.APP, which is the new name already, so nothing would change and
  // the answer is false.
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
  // The source is spelled exactly and the new name is free, so the refusal comes from the source
  // being hidden.
  EXPECT_FALSE(rename_file(".secret", "open"));
  EXPECT_FALSE(rename_file("dir", "other"));
  EXPECT_EQ(entries(), (Names{".secret", "DIR"}));
}

TEST_F(DosFiles, RenameTakesOnlyAPlainFileName) {
  struct Case {
    std::string to;
    // The expected answer of the name check and of the rename alike. Shell characters such as "$("
    // and ";" are allowed, as is a leading "-", while spaces, quotes, redirections, path and drive
    // separators, wildcards, control characters and a leading dot are not. The zero byte after
    // "nul" has to be seen by length, since a C string would end before it.
    bool plain;
  };
  // clang-format off
  const Case cases[] = {
      {"JD-ART.APP", true},
      {"-ART.APP", true},
      {"$(id)-ART.APP", true},
      {"a;b", true},
      {"\x8e\x99-MUS.APP", true},
      {"a/b", false},
      {"../x", false},
      {"a>b", false},
      {"a<b", false},
      {"|sh", false},
      {"x; rm -rf ~", false},
      {"a b", false},
      {"\"q\"", false},
      {"c:x", false},
      {"a\\b", false},
      {"*.APP", false},
      {"?", false},
      {"", false},
      {".", false},
      {"..", false},
      {".x", false},
      {"tab\t", false},
      {"del\x7f", false},
      {std::string("nul") + '\0', false},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(is_plain_file_name(c.to), c.plain) << c.to;
    make_file("SOURCE.APP");
    // The source exists and the new name is free each time, so the form of the new name alone
    // decides the result.
    EXPECT_EQ(rename_file("source.app", c.to), c.plain) << c.to;
    for (const auto& n : entries()) fs::remove(n);
  }
}

}  // namespace
}  // namespace krv

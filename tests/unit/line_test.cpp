#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/drop_file.h"
#include "line/line.h"

namespace krv {
namespace {

LineCommandLine parse(std::vector<std::string_view> args) { return parse_line_command_line(args); }

TEST(Line, CommandLine) {
  const LineCommandLine all = parse({"--dir", "/srv/krv", "--data=/var/lib/krv", "--idle", "2.5"});
  EXPECT_EQ(all.action, LineCommandLine::Action::run);
  EXPECT_EQ(all.door_dir, "/srv/krv");
  EXPECT_EQ(all.data_dir, "/var/lib/krv");
  EXPECT_EQ(all.idle, "2.5");
  EXPECT_EQ(parse({}).door_dir, std::nullopt);
  EXPECT_EQ(parse({"--help"}).action, LineCommandLine::Action::help);
  EXPECT_EQ(parse({"--version"}).action, LineCommandLine::Action::version);
  struct Case {
    std::vector<std::string_view> args;
    std::string error;
  } bad[] = {
      {{"--dir"}, "--dir needs a value"},         {{"--idle", "--dir", "x"}, "--idle needs a value"},
      {{"--data="}, "--data needs a value"},      {{"--dir", "a", "--dir", "b"}, "--dir is given twice"},
      {{"--door", "x"}, "unknown option --door"}, {{"x"}, "unknown option x"},
  };
  for (const Case& c : bad) {
    const LineCommandLine l = parse(c.args);
    EXPECT_EQ(l.action, LineCommandLine::Action::usage_error) << c.error;
    EXPECT_EQ(l.error, c.error);
  }
}

// The alias: the login name as a drop file line can hold it, never a line
// end or a control byte that would make a line of its own.
TEST(Line, AliasFromTheLoginName) {
  EXPECT_EQ(line_alias("zed"), "zed");
  EXPECT_EQ(line_alias("  ann marie "), "ann marie");
  EXPECT_EQ(line_alias("x\r\n9\x1b\xc3\xa9"), "x??9???");
  EXPECT_EQ(line_alias(""), "caller");
  EXPECT_EQ(line_alias("   "), "caller");
  EXPECT_EQ(line_alias(std::string(60, 'a')), std::string(40, 'a'));
}

// What the launcher writes is what the door reads.
TEST(Line, TheDropFileReadsBack) {
  const DropFileResult r = parse_drop_file("line3/DOOR32.SYS", line_door32(3, line_alias("zed\r\n0"), 45, "VOLTHAVEN"));
  ASSERT_TRUE(std::holds_alternative<DropFile>(r)) << std::get<std::string>(r);
  const DropFile& d = std::get<DropFile>(r);
  EXPECT_EQ(d.node, 3);
  EXPECT_EQ(d.caller, "zed??0");
  EXPECT_EQ(d.seconds_left, 45 * 60);
  EXPECT_TRUE(d.ansi);
}

}  // namespace
}  // namespace krv

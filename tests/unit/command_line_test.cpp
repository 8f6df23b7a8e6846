/*
 * Checks how a list of program arguments is turned into an action, its option values and an error
 * text. Rows of arguments go through one small helper into parse_command_line, and the returned
 * CommandLine is compared field by field. One test pins the action for valid and refused lines,
 * one the values behind the door options, and one the wording of errors. No state is shared
 * between the tests.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace krv {
namespace {

using Action = CommandLine::Action;

// The string_views point at string literals, which outlive both this by-value vector and the
// result.
CommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(CommandLine, WhatEachCommandLineAsksFor) {
  struct Case {
    std::vector<std::string_view> args;
    Action action;
  } cases[] = {
      {{}, Action::run},
      {{"--help"}, Action::help},
      {{"--version"}, Action::version},
      {{"--door", "DOOR32.SYS"}, Action::run},
      {{"--door=door.sys", "--data", "/srv/krv", "--idle", "0.5", "--utf8"}, Action::run},
      {{"--help", "extra"}, Action::usage_error},
      {{"-x"}, Action::usage_error},
      {{"foo"}, Action::usage_error},
      {{"--door"}, Action::usage_error},
      {{"--door="}, Action::usage_error},
      {{"--door", "d", "--idle", "0"}, Action::usage_error},
      {{"--door", "d", "--idle", "-1"}, Action::usage_error},
      {{"--door", "d", "--idle", "5m"}, Action::usage_error},
      {{"--door", "d", "--idle", "nan"}, Action::usage_error},
      {{"--doors=x"}, Action::usage_error},
      {{"--data", "/tmp"}, Action::usage_error},  // door mode's options alone
      {{"--utf8"}, Action::run},                  // the character set, in either mode
      {{"--cp437"}, Action::run},
      {{"--utf8", "--cp437"}, Action::usage_error},
      {{"--door", "d", "--cp437", "--utf8"}, Action::usage_error},
      // An option where a value belongs is not taken as the value.
      {{"--door", "d", "--idle", "--utf8"}, Action::usage_error},
      {{"--door", "--utf8"}, Action::usage_error},
      {{"--door", "d", "--data", "--idle", "3"}, Action::usage_error},
      {{"--door", "d", "--data=--odd-name"}, Action::run},
      {{"--check-pictures", "pictures"}, Action::check_pictures},
      {{"--check-pictures=pictures"}, Action::check_pictures},
      {{"--check-pictures"}, Action::usage_error},
      {{"--check-pictures", "p", "--utf8"}, Action::usage_error},
      {{"--check-pictures", "p", "--door", "d"}, Action::usage_error},
  };
  for (const Case& c : cases) {
    std::string shown;
    // The arguments are joined only to label a failure: without them, it would not tell which row
    // broke.
    for (auto a : c.args) shown += std::string(a) + " ";
    EXPECT_EQ(parse(c.args).action, c.action) << shown;
  }
}

// "--idle 0.25" and "--idle=0.25" must give the same fields, so both lists run through the same
// expectations.
TEST(CommandLine, DoorOptionsInBothSpellings) {
  for (const auto& args :
       {std::vector<std::string_view>{"--door", "/bbs/node3/door32.sys", "--data", "/srv", "--idle", "0.25", "--utf8"},
        std::vector<std::string_view>{"--door=/bbs/node3/door32.sys", "--data=/srv", "--idle=0.25", "--utf8"}}) {
    const CommandLine c = parse(args);
    // Stops the test here on any other action, since the option values below are expected only of
    // a run.
    ASSERT_EQ(c.action, Action::run);
    EXPECT_EQ(c.door_file, "/bbs/node3/door32.sys");
    EXPECT_EQ(c.data_dir, "/srv");
    EXPECT_DOUBLE_EQ(c.idle_minutes, 0.25);
    EXPECT_EQ(c.encoding, Encoding::utf8);
  }
  // With --door alone the idle limit is 5 minutes, while data_dir and encoding stay unset, which
  // keeps "not given" distinct from any given value.
  const CommandLine plain = parse({"--door", "DOOR.SYS"});
  EXPECT_DOUBLE_EQ(plain.idle_minutes, 5);
  EXPECT_FALSE(plain.data_dir);
  EXPECT_FALSE(plain.encoding);
  EXPECT_EQ(parse({"--cp437"}).encoding, Encoding::cp437);
  // After "=" the text is taken as it stands, even with leading dashes; as a separate word it
  // would be refused as an option.
  EXPECT_EQ(parse({"--door", "d", "--data=--odd-name"}).data_dir, "--odd-name");
}

TEST(CommandLine, AnErrorSaysWhatWasWrong) {
  // Only the quoted argument is looked for, so the rest of the sentence may change freely; the
  // last check below pins a whole message.
  EXPECT_NE(parse({"-x"}).error.find("'-x'"), std::string::npos);
  EXPECT_NE(parse({"--help", "extra"}).error.find("'extra'"), std::string::npos);
  EXPECT_NE(parse({"--door", "d", "--idle", "soon"}).error.find("'soon'"), std::string::npos);
  EXPECT_EQ(parse({"--door", "d", "--idle", "--utf8"}).error, "option '--idle' needs a value, not the option '--utf8'");
}

}  // namespace
}  // namespace krv

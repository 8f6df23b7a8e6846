/*
 * Reads the arguments from left to right into one CommandLine and picks the action once all of
 * them are known. The first bad argument ends the reading with a usage error, even after a --help.
 * Plain flags are tried first, then the table of options with a value. Whether --data, --idle and
 * --check-pictures fit the rest is tested after the loop, so their order on the line does not
 * matter.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>

#ifndef KRV_VERSION
// Must be a string literal: version_text joins it to its neighbours by literal concatenation.
#define KRV_VERSION "0"
#endif

namespace krv {
namespace {

// The options that take a value, spelled "--name VALUE" or "--name=VALUE".
enum class Valued { door, data, idle, check_pictures };
struct ValuedOption {
  std::string_view name;
  Valued which;
};
// A new option with a value needs a row here, its enumerator in Valued and a case in the switch of
// parse_command_line.
constexpr ValuedOption kValued[] = {{"--door", Valued::door},
                                    {"--data", Valued::data},
                                    {"--idle", Valued::idle},
                                    {"--check-pictures", Valued::check_pictures}};

// The default of 5 minutes is plain text here and repeats CommandLine::idle_minutes; the two have
// to change together.
constexpr std::string_view kUsage =
    "Usage: krvapp [--utf8 | --cp437]\n"
    "       krvapp --door FILE [--data DIR] [--idle MINUTES] [--utf8 | --cp437]\n"
    "       krvapp --check-pictures DIR\n"
    "       krvapp --help | --version\n"
    "\n"
    "The KRv application generator: whoever wants to join the KRV group picks a\n"
    "role from a menu and fills an application in over ANSI pictures.\n"
    "\n"
    "Without options it runs in the current terminal (80 x 24 or larger), in the\n"
    "application directory that holds its display programs (./run lays one out in\n"
    "app/; beside an installed krvapp, krvapp-local lays one out in a working\n"
    "folder). As a door, BBS software starts it in the door directory with the\n"
    "caller on standard input and output and the drop file it wrote; the door\n"
    "takes the programs of the door directory, else the installed ones.\n"
    "\n"
    "Options:\n"
    "  --door FILE      run as a door for the caller the drop file FILE describes\n"
    "                   (DOOR32.SYS, DOOR.SYS or DORINFOn.DEF)\n"
    "  --data DIR       keep the node directories, the inbox and krvapp.log in DIR\n"
    "                   (default: the door directory, which must then be writable)\n"
    "  --idle MINUTES   end a door session after MINUTES without a key (default 5,\n"
    "                   fractions allowed)\n"
    "  --utf8           the terminal is a UTF-8 one: the pictures are sent in UTF-8\n"
    "  --cp437          the terminal shows CP437 bytes (a PC console, a BBS client)\n"
    "                   Without either, a local run follows the locale (LC_ALL,\n"
    "                   LC_CTYPE, LANG: UTF-8 or not) unless TERM names a BBS\n"
    "                   terminal (ansi, pcansi, ansi-bbs, pc3, syncterm: CP437);\n"
    "                   a door's callers get CP437\n"
    "  --check-pictures DIR\n"
    "                   check the pictures of one's own in DIR (NAME.ANS for the\n"
    "                   display program NAME.EXE) against what the program relies\n"
    "                   on; each fault is a line FILE:ROW:COLUMN: what; exit 1 if any\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n";

// The whole text must be one number in fixed notation: "2.5" gives 2.5, while "1e3" stops at the
// "e" and "5m" at the "m", so both are refused. from_chars also reads "inf" and "nan", which
// isfinite turns away. It ignores the locale, so the decimal sign is a point everywhere.
std::optional<double> positive_number(std::string_view text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (ec != std::errc() || p != end || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// Starts from a fresh CommandLine, so nothing read before the error reaches the caller.
CommandLine fail(std::string why) {
  CommandLine c;
  c.action = CommandLine::Action::usage_error;
  c.error = std::move(why);
  return c;
}

}  // namespace

CommandLine parse_command_line(std::span<const std::string_view> args) {
  CommandLine c;
  // idle records that --idle was given: idle_minutes has a default, so its value alone cannot tell
  // "--idle 5" from no option.
  bool help = false, version = false, idle = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--help") {
      help = true;
      continue;
    }
    if (a == "--version") {
      version = true;
      continue;
    }
    if (a == "--utf8" || a == "--cp437") {
      const Encoding e = a == "--utf8" ? Encoding::utf8 : Encoding::cp437;
      // Giving the same one twice is accepted; only a contradiction is an error.
      if (c.encoding && *c.encoding != e) return fail("--utf8 and --cp437 exclude each other");
      c.encoding = e;
      continue;
    }
    const ValuedOption* option = nullptr;
    std::optional<std::string_view> value;
    // `a` keeps viewing the option itself after ++i has stepped onto its value, so the remaining
    // rows are still compared with the option. The test for '=' keeps "--database" from passing as
    // --data. For "--idle=2.5" the name is 6 characters long, a[6] is '=' and the value starts at
    // 7.
    for (const ValuedOption& o : kValued) {
      if (a == o.name) {
        option = &o;
        if (i + 1 < args.size()) value = args[++i];
      } else if (a.size() > o.name.size() && a.starts_with(o.name) && a[o.name.size()] == '=') {
        option = &o;
        value = a.substr(o.name.size() + 1);
      }
    }
    if (!option) {
      if (a.starts_with("-")) return fail("unknown option '" + std::string(a) + "'");
      return fail("unexpected argument '" + std::string(a) + "'");
    }
    // Catches an option at the end of the line, "--data=" and an empty argument alike. The test of
    // pictures_dir after the loop relies on this: an empty string there can only mean that the
    // option was not given.
    if (!value || value->empty()) return fail("option '" + std::string(option->name) + "' needs a value");
    // "--idle --utf8" lacks a value; it does not take the next option as one.
    // A value that does start with "--" can be given as --name=VALUE.
    if (value->starts_with("--") && a == option->name)
      return fail("option '" + std::string(option->name) + "' needs a value, not the option '" + std::string(*value) +
                  "'");
    // An option given twice keeps its last value.
    switch (option->which) {
      case Valued::door:
        c.door_file = std::string(*value);
        break;
      case Valued::data:
        c.data_dir = std::string(*value);
        break;
      case Valued::check_pictures:
        c.pictures_dir = std::string(*value);
        break;
      case Valued::idle: {
        const auto minutes = positive_number(*value);
        if (!minutes) return fail("--idle takes a number of minutes above 0, not '" + std::string(*value) + "'");
        c.idle_minutes = *minutes;
        idle = true;
        break;
      }
    }
  }
  // Help goes before version, and both go before the tests of combinations: "--help --data X"
  // shows the help although --data lacks its --door.
  if (help) {
    c.action = CommandLine::Action::help;
  } else if (version) {
    c.action = CommandLine::Action::version;
  } else if (!c.pictures_dir.empty()) {
    if (c.door() || c.data_dir || idle || c.encoding) return fail("--check-pictures takes no other option");
    c.action = CommandLine::Action::check_pictures;
  } else if (!c.door() && (c.data_dir || idle)) {
    return fail("--data and --idle belong to door mode (--door FILE)");
  }
  return c;
}

std::string usage_text() { return std::string(kUsage); }

std::string version_text() { return "krvapp " KRV_VERSION "\n"; }

}  // namespace krv

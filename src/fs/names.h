// The DOS file system's rules on a Unix directory: names matched without
// regard to the case of ASCII letters, hidden dot files, DOS wildcards and
// REN's rename. Shared by the program and its command interpreter; nothing
// here ends a run.
//
// A name is a file name, optionally after a directory part
// ("forms/ARTIST.APP"); the directory part is taken as it is and only the last
// part is matched without regard to case. Dot files are hidden: they never
// match.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace krv {

// Equal but for the case of ASCII letters.
bool same_name(std::string_view a, std::string_view b);
// Whether `name` ends in `suffix` ("JQ-ART.APP" in ".app"), letters without regard to case.
bool ends_with_name(std::string_view name, std::string_view suffix);

// Whether `name` matches the DOS pattern `pattern`: "?" is any one character,
// "*" any run of characters, letters without regard to case.
bool dos_match(std::string_view pattern, std::string_view name);

struct SplitName {
  std::string dir;  // "" for the current directory, else ending in '/'
  std::string last;
};
SplitName split_name(std::string_view name);

// Whether "*" and "?" may stand in a name's last part: a pattern (KILL's
// argument) or a name of one file (OPEN's).
enum class Wildcards { allowed, refused };

// Not valid: empty, ending in '/', a last part "." or "..", a control
// character or one of < > | " : \ anywhere; wildcards "*" and "?" only in the
// last part, and only where `wildcards` allows them.
bool is_valid_name(std::string_view name, Wildcards wildcards);

// The visible entries of a directory ("" is the current one), in name order;
// false when it cannot be read (errno tells why).
bool list_directory(const std::string& dir, std::vector<std::string>& names);

// A regular file (symbolic links followed).
bool is_ordinary_file(const std::string& path);

// The existing, non-hidden entry (file, directory or anything else) that
// `name` names without regard to letter case, as its real spelling (the
// directory part as given); an exact spelling wins over other spellings.
std::optional<std::string> find_file(std::string_view name);

// Whether `to` is a name REN accepts as a new name: a plain name in the
// directory of the file (no '/'), not empty, not "." or "..", not starting
// with '.' (the file would become hidden), with no control character, no
// blank (REN's arguments are separated by blanks, so a name with one cannot
// be typed) and none of < > | " : * ? \.
// Everything else is an ordinary character: "$(id)" and "a;b" are plain
// names, since no name ever reaches a shell.
bool is_plain_file_name(std::string_view to);

// REN: gives the ordinary, non-hidden file `from` (matched without regard to
// letter case) the name `to` in the same directory, never replacing an
// existing entry, even one whose name differs only in letter case (the file
// itself excepted, so a change of case alone is allowed). False when it cannot
// be done; the caller prints "Duplicate file name or file not found".
// With `only_fd` an open file, the source must be that very file (same device
// and inode; a link to it is not), so that a file another run has put under
// the name since is never moved.
bool rename_file(std::string_view from, std::string_view to, int only_fd = -1);

}  // namespace krv

/*
 * Reads a command line and looks up what it names, without starting a program. parse_command_line
 * splits the line into words and redirections; is_rename then picks out the lines whose words
 * run_rename takes, and for other program names find_program gives the path to execute.
 */
#include "fs/command_line.h"

#include <unistd.h>

#include "fs/names.h"

namespace krv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Command parse_command_line(std::string_view line) {
  Command c;
  std::string word;
  const auto end_word = [&] {
    if (!word.empty()) c.words.push_back(std::move(word));
    // A moved-from string has no specified value, so it is cleared before the next word.
    word.clear();
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char ch = line[i];
    if (is_blank(ch)) {
      end_word();
      ++i;
    } else if (ch == '>' || ch == '<') {
      // The sign ends a word even without a blank: "PREP>OUT" gives the word PREP and the file
      // OUT.
      end_word();
      Redirection r{Redirection::Kind::input, {}};
      if (ch == '>') r.kind = Redirection::Kind::output;
      ++i;
      if (ch == '>' && i < line.size() && line[i] == '>') {
        r.kind = Redirection::Kind::append;
        ++i;
      }
      while (i < line.size() && is_blank(line[i])) ++i;
      while (i < line.size() && !is_blank(line[i]) && line[i] != '<' && line[i] != '>') r.file += line[i++];
      c.redirections.push_back(std::move(r));
    } else {
      word += ch;
      ++i;
    }
  }
  end_word();
  return c;
}

std::optional<Program> find_program(std::string_view name, std::string_view path_list) {
  const std::string n(name);
  // A name with a slash gets no extension added, so "bin/PREP" does not find "bin/PREP.EXE".
  if (n.find('/') != std::string::npos) {
    if (!is_ordinary_file(n)) return std::nullopt;
    return Program{n, ends_with_name(n, ".BAT")};
  }
  // The search starts at index 1, so a leading dot does not count as an extension.
  const bool has_extension = n.find('.', 1) != std::string::npos;
  std::vector<std::string> dirs{""};
  for (std::size_t start = 0; start <= path_list.size();) {
    auto end = path_list.find(':', start);
    if (end == std::string_view::npos) end = path_list.size();
    // Empty entries are skipped: "/a::/b" leaves "", "/a/" and "/b/" to search.
    if (end > start) {
      std::string d(path_list.substr(start, end - start));
      if (d.back() != '/') d += '/';
      dirs.push_back(std::move(d));
    }
    start = end + 1;
  }
  static constexpr std::string_view kExtensions[] = {".COM", ".EXE", ".BAT"};
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const auto found = [&](const std::string& candidate) -> std::optional<Program> {
      const auto real = find_file(candidate);
      if (!real || !is_ordinary_file(*real)) return std::nullopt;
      return Program{*real, ends_with_name(*real, ".BAT")};
    };
    if (has_extension) {
      if (auto p = found(dirs[i] + n)) return p;
    } else {
      for (const auto ext : kExtensions)
        if (auto p = found(dirs[i] + n + std::string(ext))) return p;
    }
    // Index 0 is the current directory, where this last resort does not apply.
    if (i > 0) {
      const std::string exact = dirs[i] + n;
      if (is_ordinary_file(exact) && ::access(exact.c_str(), X_OK) == 0) return Program{exact, false};
    }
  }
  return std::nullopt;
}

bool is_rename(const Command& command) {
  return !command.words.empty() && (same_name(command.words[0], "REN") || same_name(command.words[0], "RENAME"));
}

bool is_nul(std::string_view file) { return same_name(file, "NUL") || same_name(file, "NUL:"); }

std::string_view run_rename(const std::vector<std::string>& words) {
  // REN itself is the first of the three. Words are split at blanks, so a name containing one ends
  // here too.
  if (words.size() != 3) return kInvalidParameters;
  return rename_file(words[1], words[2]) ? std::string_view() : kRenameFailed;
}

}  // namespace krv

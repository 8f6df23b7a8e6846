// Drop files as boards write them, for the door's unit and end-to-end tests:
// each format's lines with a board's values in them (a field at a time can
// be set to anything, an odd value included), CR LF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace krv::testing {

inline std::string crlf_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// DOOR32.SYS: 11 lines.
struct Door32Sys {
  std::string comm_type = "2";  // 0 local, 1 serial, 2 telnet
  std::string comm_handle = "7";
  std::string baud = "38400";
  std::string software = "Some Board 1.0";
  std::string user_number = "12";
  std::string real_name = "Real Zed";
  std::string alias = "Zed";
  std::string security = "20";
  std::string minutes = "60";
  std::string emulation = "1";  // 0 ASCII, 1 ANSI
  std::string node = "1";

  std::string text() const {
    return crlf_text(
        {comm_type, comm_handle, baud, software, user_number, real_name, alias, security, minutes, emulation, node});
  }
};

// DOOR.SYS: 31 lines, or the 52 newer boards write (the alias on line 36).
enum class DoorSysForm { lines31, lines52 };
struct DoorSys {
  std::string comm_port = "COM0:";
  std::string node = "1";
  std::string name = "Zed";
  std::string seconds = "3600";
  std::string minutes = "60";
  std::string graphics = "GR";  // GR ANSI, NG none
  std::string alias = "";
  DoorSysForm form = DoorSysForm::lines52;

  std::string text() const {
    // clang-format off
    std::vector<std::string> lines = {comm_port, "0", "8", node, "19200", "Y", "Y", "Y", "Y", name, "Lyon, FR",
                                      "555-0100", "555-0101", "PASSWORD", "20", "12", "01/01/99", seconds, minutes,
                                      graphics, "25", "Y", "1", "1", "12/31/99", "7", "Z", "0", "0", "0", "9999"};
    // clang-format on
    if (form == DoorSysForm::lines52) {
      for (int line = 32; line <= 52; ++line) lines.push_back(line == 36 ? alias : "0");
    }
    return crlf_text(lines);
  }
};

// DORINFOn.DEF: 13 lines, the node in the file's name.
struct DorinfoDef {
  std::string board = "Volthaven BBS";
  std::string sysop_first = "Sam", sysop_last = "Sysop";
  std::string comm_port = "COM0";
  std::string baud = "0 BAUD,N,8,1";
  std::string network = "0";
  std::string first = "Bob", last = "Byte";
  std::string city = "Lyon, FR";
  std::string graphics = "1";  // 0 ASCII, 1 ANSI
  std::string security = "20";
  std::string minutes = "60";
  std::string fossil = "-1";

  std::string text() const {
    return crlf_text({board, sysop_first, sysop_last, comm_port, baud, network, first, last, city, graphics, security,
                      minutes, fossil});
  }
};

// The callers the door tests mostly meet.
inline std::string door32_sys(int node, std::string_view alias, int minutes) {
  return Door32Sys{.real_name = "Real " + std::string(alias),
                   .alias = std::string(alias),
                   .minutes = std::to_string(minutes),
                   .node = std::to_string(node)}
      .text();
}
inline std::string door_sys(int node, std::string_view name, int seconds, std::string_view alias = "") {
  return DoorSys{.node = std::to_string(node),
                 .name = std::string(name),
                 .seconds = std::to_string(seconds),
                 .minutes = std::to_string(seconds / 60),
                 .alias = std::string(alias)}
      .text();
}
// The same in the 31 lines older boards write.
inline std::string short_door_sys(int node, std::string_view name, int seconds) {
  return DoorSys{.node = std::to_string(node),
                 .name = std::string(name),
                 .seconds = std::to_string(seconds),
                 .minutes = std::to_string(seconds / 60),
                 .form = DoorSysForm::lines31}
      .text();
}
inline std::string dorinfo_def(std::string_view first, std::string_view last, int minutes) {
  return DorinfoDef{.first = std::string(first), .last = std::string(last), .minutes = std::to_string(minutes)}.text();
}

}  // namespace krv::testing

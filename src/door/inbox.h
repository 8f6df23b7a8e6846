// The inbox: where every application of every node ends up. A name already
// there gets a number (JQ-ART.APP, JQ-ART-2.APP, ...); nothing is ever
// overwritten, whatever other nodes deliver at the same moment, and each
// application arrives exactly once, whatever instant a delivering process
// dies at.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/descriptor.h"

namespace krv {

inline constexpr std::string_view kPartialSuffix = ".PARTIAL";
// The numbered names a delivery tries before it takes a unique one.
inline constexpr int kMaxNumberedName = 99999;
// The hidden names of deliveries under way: ".incoming-<tag>-<inode>".
inline constexpr std::string_view kIncomingPrefix = ".incoming-";

// The `n`th name for `name` (n from 1): the name itself, then the number
// before its last extension, a ".PARTIAL" ending set aside first:
// ("JQ-ART.APP", 2) -> "JQ-ART-2.APP", ("ARTIST.APP.PARTIAL", 3) -> "ARTIST-3.APP.PARTIAL".
std::string numbered_name(std::string_view name, int n);
// A name for `name` once every numbered one is taken: the text `unique` in
// the number's place ("JQ-ART-u5f3a-812-0.APP").
std::string unique_name(std::string_view name, std::string_view unique);

class Inbox {
 public:
  // The inbox directory `name` in the directory `parent` (its errors are
  // those of every delivery when it cannot be opened). `tag` names the deliverer (one node of one
  // data directory): what a delivery of this tag leaves behind when its
  // process dies is recovered by the next delivery of the same tag alone.
  // Applications get `mode` there, whatever the umask.
  Inbox(int parent, const std::string& name, std::string tag, mode_t mode);

  // Moves the regular file `from_name` of the directory `from_dir` into the
  // inbox under the first free numbered name for `name` (after the numbered
  // ones, a unique name). It is first set down under a hidden name of this
  // tag (a hard link, or a whole copy from another file system), then linked
  // under its name, which never replaces anything, and that name made
  // durable; only then do the original and the hidden name go. The name it
  // got, or nullopt with errno set (the original untouched). A file that has
  // a name in the inbox already (a hard link a delivery made before it died)
  // is not delivered again: the original goes, and that name is told.
  std::optional<std::string> deliver(int from_dir, const std::string& from_name, std::string_view name) const;

  // What a delivery of this tag left when its process died: one that had got
  // its name in the inbox is finished (the original in `from_dir` removed),
  // one that had not is undone (the original stays, to be delivered again).
  struct Recovered {
    std::string from_name;     // "" when the original was already gone
    std::string delivered_as;  // "" when the delivery was undone
  };
  std::vector<Recovered> recover(int from_dir) const;

 private:
  std::optional<std::string> link_under_name(const std::string& hidden, std::string_view name) const;
  bool copy_in(int from_fd, const std::string& hidden) const;
  std::string name_of_inode(ino_t ino) const;

  Descriptor dir_;
  int open_error_ = 0;
  std::string tag_;
  mode_t mode_;
};

}  // namespace krv

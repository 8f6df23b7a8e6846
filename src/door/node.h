// A node's directory: where one caller's session runs, laid out afresh with
// copies of the door directory's programs, and emptied at the end, its
// applications delivered first. A lock beside it keeps a second session off.
//
// The directory is a real one of ours or refused, and is worked on through
// descriptors from the moment it is checked: a symbolic link put in its
// place, before or during a session, never leads a removal elsewhere.
#pragma once

#include <sys/types.h>

#include <string>

#include "door/delivery.h"
#include "door/door_log.h"
#include "door/inbox.h"

namespace krv {

// Where a session keeps its files.
struct Places {
  std::string door_dir, data_dir, node_dir, inbox, log;
  std::string node_name;     // "node5", the node's directory in data_dir
  std::string programs_dir;  // where the node's programs come from: the door directory or the installed ones
};

// The places of node `node` in the data directory `data_dir` (the door
// directory when empty, else taken from it when relative).
Places places_of(const std::string& door_dir, const std::string& data_dir, int node);

// Makes `dir` unless it is there; false with `why` told.
bool make_dir(const std::string& dir, std::string& why);

// The node's lock, held for the whole session (closed on exit, whatever ends
// it, kill -9 too): a second session on the same node (a misconfigured
// board, or the next caller while a ghost session still ends) must never lay
// the node's directory out afresh under the first or take its files. The
// lock file beside the node's directory stays; removing it would race.
class NodeLock {
 public:
  NodeLock() = default;
  ~NodeLock();
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;
  // False with errno EWOULDBLOCK when another session holds the node.
  bool take(const std::string& path);

 private:
  int fd_ = -1;
};

class NodeDir {
 public:
  // Takes the node's directory in the data directory, made (with `mode`,
  // whatever the umask) when it is not there. Refused, false with `why`
  // told, when the name is anything but a directory owned by us: a symbolic
  // link, a file, a FIFO, another user's directory.
  bool open(const Places& p, mode_t mode, std::string& why);

  int fd() const { return node_.get(); }
  int data_fd() const { return data_.get(); }

  // Empties the directory: the programs' copies go, an application file left
  // with lines goes to the inbox, everything else goes. False (the
  // directory kept, `why` told) when an application could not be delivered.
  bool sweep(const DoorLog& log, Delivery& delivery, std::string& why);

  // The programs of `programs_dir` copied in, each display program for which
  // `pictures` (a folder, or "") holds a picture of one's own made of that
  // picture instead (told in `replaced`, "KRV1.EXE <- krv1.ans"); false with
  // `why` told.
  bool lay_out(const std::string& programs_dir, const std::string& pictures, std::vector<std::string>& replaced,
               std::string& why);

  // The end of a session: swept, and the directory itself removed when
  // nothing stays in it (and its name still is this directory).
  void clear_away(const DoorLog& log, Delivery& delivery);

 private:
  Descriptor data_, node_;
  std::string name_, path_;
};

}  // namespace krv

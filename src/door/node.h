// A node's directory: where one caller's session runs, laid out afresh with
// copies of the door directory's programs, and emptied at the end, its
// applications delivered first. A lock beside it keeps a second session off.
#pragma once

#include <string>

#include "door/delivery.h"
#include "door/door_log.h"

namespace krv {

// Where a session keeps its files.
struct Places {
  std::string door_dir, data_dir, node_dir, inbox, log;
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

// Empties the node's directory: the programs' copies go, an application file
// left with lines goes to the inbox, everything else goes. False (the
// directory kept) when an application could not be delivered.
bool sweep_node(const Places& p, const DoorLog& log, Delivery& delivery);

// The node's directory afresh, with copies of the door directory's programs;
// false with `why` told.
bool lay_out_node(const Places& p, const DoorLog& log, Delivery& delivery, std::string& why);

}  // namespace krv

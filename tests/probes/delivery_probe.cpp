// The end of a door session on one node, alone: what a node's directory holds
// delivered to the inbox and the directory removed, as the door does it. Run
// by the delivery tests under a tracer that kills it at a chosen system call,
// then once more as the node's next session.
//
//   delivery_probe DATA_DIR NODE      exit 0 when the node's directory is gone
#include <sched.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "door/delivery.h"
#include "door/door_log.h"
#include "door/inbox.h"
#include "door/node.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Where the delivery's system calls begin, for the tracer's count: none of
  // the program's start-up makes this call.
  ::sched_yield();
  const krv::Places p = krv::places_of(argv[1], "", std::atoi(argv[2]));
  krv::NodeDir node;
  std::string why;
  if (!node.open(p, 0700, why)) return 1;
  const krv::DoorLog log;
  const krv::Inbox inbox(node.data_fd(), "inbox", p.node_name, 0600);
  krv::Delivery delivery(inbox, log, {p.inbox, p.node_dir, "caller \"probe\""});
  node.clear_away(log, delivery);
  struct stat st {};
  return ::lstat(p.node_dir.c_str(), &st) == 0 ? 1 : 0;
}

// The node's applications on their way to the inbox, each delivery told in
// the door's log with the caller it came from: a form's file the moment its
// form ends, whatever the node holds when a session ends or the node starts
// again, and what a session that died in the middle of a delivery left.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/door_log.h"
#include "door/inbox.h"

namespace krv {

class Delivery {
 public:
  // What the log lines name: the inbox's and the node's directories, and the
  // session's caller ("caller \"Ann\", user 17").
  struct Names {
    std::string inbox, node_dir, caller;
  };
  Delivery(const Inbox& inbox, const DoorLog& log, Names names) : inbox_(inbox), log_(log), names_(std::move(names)) {}

  // The form's file `name` in the node's directory `node` is finished: into
  // the inbox at once. When the inbox does not take it, it stays, and goes
  // there at the end of the session or at the node's next start, under its
  // own name.
  void finished(int node, std::string_view name);

  // An application file `name` left in the node's directory `node` when a
  // session ends or the node starts: into the inbox, as unfinished (a
  // ".PARTIAL") when it is a form's file whose form was not ended. False
  // when the inbox did not take it (it stays where it is; `why` tells).
  bool left_over(int node, const std::string& name, std::string& why);

  // Finishes what a delivery from this node left when its session died.
  void recover(int node);

  // The inbox's names of this session's finished forms, in their order.
  const std::vector<std::string>& received() const { return received_; }

  // Whether `name` is an application file: a name ending in ".APP", more
  // than the ending alone.
  static bool is_application(std::string_view name);

 private:
  void delivered(std::string_view what, const std::string& as) const;
  std::string not_delivered(std::string_view name) const;

  const Inbox& inbox_;
  const DoorLog& log_;
  const Names names_;
  // The finished forms' files of this session the inbox did not take.
  std::vector<std::string> undelivered_;
  std::vector<std::string> received_;
};

}  // namespace krv

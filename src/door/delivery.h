// The node's applications on their way to the inbox, each delivery told in
// the door's log: a form's file the moment its form ends, whatever the node
// holds when a session ends or the node starts again.
#pragma once

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "door/door_log.h"

namespace krv {

class Delivery {
 public:
  Delivery(std::string inbox, const DoorLog& log) : inbox_(std::move(inbox)), log_(log) {}

  // The form's file `name` in `node_dir` is finished: into the inbox at once.
  // When the inbox does not take it, it stays, and goes there at the end of
  // the session or at the node's next start, under its own name.
  void finished(const std::string& node_dir, std::string_view name);

  // An application file `name` at `path` left in the node when a session
  // ends or the node starts: into the inbox, as unfinished (a ".PARTIAL")
  // when it is a form's file whose form was not ended. False when the inbox
  // did not take it (it stays where it is).
  bool left_over(const std::string& path, std::string_view name);

  // Whether `name` is an application file: a name ending in ".APP", more
  // than the ending alone.
  static bool is_application(std::string_view name);

 private:
  void not_delivered(std::string_view name, const std::string& path) const;

  const std::string inbox_;
  const DoorLog& log_;
  // The finished forms' files of this session the inbox did not take.
  std::vector<std::string> undelivered_;
};

}  // namespace krv

#include "door/delivery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "door/inbox.h"
#include "forms/form.h"
#include "fs/names.h"

namespace krv {
namespace {

// A form's file under the name it has while it is filled in (ARTIST.APP):
// left so, it was never finished. A finished one has its renamed name.
bool is_form_in_progress(std::string_view name) {
  for (Role r : {Role::artist, Role::coder, Role::musician, Role::distro}) {
    if (same_name(name, role_form(r).file_name)) return true;
  }
  return false;
}

}  // namespace

bool Delivery::is_application(std::string_view name) { return name.size() > 4 && ends_with_name(name, ".APP"); }

void Delivery::finished(const std::string& node_dir, std::string_view name) {
  const std::string path = node_dir + "/" + std::string(name);
  if (auto got = deliver(path, inbox_, name)) {
    log_.write("application delivered as " + *got);
  } else {
    not_delivered(name, path);
    undelivered_.emplace_back(name);
  }
}

bool Delivery::left_over(const std::string& path, std::string_view name) {
  const bool unfinished =
      is_form_in_progress(name) && std::find(undelivered_.begin(), undelivered_.end(), name) == undelivered_.end();
  if (auto got = deliver(path, inbox_, unfinished ? std::string(name) + std::string(kPartialSuffix) : name)) {
    log_.write((unfinished ? "unfinished application delivered as " : "application delivered as ") + *got);
    return true;
  }
  not_delivered(name, path);
  return false;
}

// The log's word on an application the inbox did not take.
void Delivery::not_delivered(std::string_view name, const std::string& path) const {
  log_.write("could not deliver " + std::string(name) + " to the inbox " + inbox_ + ": " + std::strerror(errno) +
             "; it stays in " + path);
}

}  // namespace krv

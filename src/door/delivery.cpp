#include "door/delivery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void Delivery::finished(int node, std::string_view name) {
  if (auto got = inbox_.deliver(node, std::string(name), name)) {
    delivered("application", *got);
    received_.push_back(*got);
  } else {
    log_.write(not_delivered(name));
    undelivered_.emplace_back(name);
  }
}

bool Delivery::left_over(int node, const std::string& name, std::string& why) {
  const bool unfinished =
      is_form_in_progress(name) && std::find(undelivered_.begin(), undelivered_.end(), name) == undelivered_.end();
  if (auto got = inbox_.deliver(node, name, unfinished ? name + std::string(kPartialSuffix) : name)) {
    delivered(unfinished ? "unfinished application" : "application", *got);
    return true;
  }
  why = not_delivered(name);
  log_.write(why);
  return false;
}

void Delivery::recover(int node) {
  for (const Inbox::Recovered& r : inbox_.recover(node)) {
    log_.write("a delivery cut short by the end of a session finished: " +
               (r.from_name.empty() ? std::string("an application") : r.from_name) + " is in the inbox as " +
               r.delivered_as);
  }
}

void Delivery::delivered(std::string_view what, const std::string& as) const {
  log_.write(std::string(what) + " delivered as " + as + " (" + names_.caller + ")");
}

// The log's word on an application the inbox did not take.
std::string Delivery::not_delivered(std::string_view name) const {
  return "could not deliver " + std::string(name) + " to the inbox " + names_.inbox + ": " + std::strerror(errno) +
         "; it stays in " + names_.node_dir + "/" + std::string(name);
}

}  // namespace krv

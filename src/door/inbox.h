// The inbox: where every application of every node ends up. A name already
// there gets a number (JQ-ART.APP, JQ-ART-2.APP, ...); nothing is ever
// overwritten, whatever other nodes deliver at the same moment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace krv {

inline constexpr std::string_view kPartialSuffix = ".PARTIAL";

// The `n`th name for `name` (n from 1): the name itself, then the number
// before its last extension, a ".PARTIAL" ending set aside first:
// ("JQ-ART.APP", 2) -> "JQ-ART-2.APP", ("ARTIST.APP.PARTIAL", 3) -> "ARTIST-3.APP.PARTIAL".
std::string numbered_name(std::string_view name, int n);

// Moves the file `from` into the directory `inbox` under the first free
// numbered name for `name`. Atomic: a hard link that never replaces (or, where
// the file system has none, a rename that never replaces), then the old name
// removed. The name it got, or nullopt with errno set.
std::optional<std::string> deliver(const std::string& from, const std::string& inbox, std::string_view name);

}  // namespace krv

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// The names of the entries of the open folder `folder` ("." and ".." left out), read through a
// descriptor of its own from the folder's start; `folder` itself stays open and unread. None when
// the folder cannot be listed.
std::optional<std::vector<std::string>> folderNames(int folder);

} // namespace sorvanite

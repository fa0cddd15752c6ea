#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// The symbolic icon of the desktop's icon theme that stands for a screen's system image name
// ("shield", "lock.shield.fill", "flame.fill"...). An unknown name gives a neutral icon.
std::string symbolIconName(std::string_view systemImage);

} // namespace sorvanite

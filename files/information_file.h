// The information file: the station's technical notes, which the viewer shows and the setup tool
// installs.
#pragma once

#include <string_view>

namespace station {

inline constexpr std::string_view information_file_name = "INF_CART.ASC";

}  // namespace station

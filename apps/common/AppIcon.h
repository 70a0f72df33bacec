#pragma once

// The icon every program carries, compiled in under the resource name below
// (a 16 x 16 and a 32 x 32 image). Linking the zn_app_icon object library
// registers it; gui::LoadIcon(kProgramIconName) then gives its handle.

#include <string_view>

inline constexpr std::string_view kProgramIconName = "ZNIC";

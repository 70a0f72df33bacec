#pragma once

namespace gui {
class Control;
}

// The window control an inner scheme is built in: the outer scheme's main
// form, handed through a container to the inner scheme class's constructor
// and on to any windowed component there.
using TSchemeParent = gui::Control*;

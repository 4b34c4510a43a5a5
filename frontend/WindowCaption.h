// The line above a window's picture: what it shows and how far its render is, and the
// renderer's last error while the window has no newer image.
#pragma once

#include "koremu/Rendering.h"

#include <string>

namespace korhost {

// "window A: render, 3 of 32 passes (rendering)" or "window A: normal display, 0 of 32 passes",
// then "window A: last error: WHAT" when the render's last error is not yet followed by an
// image; each line ends with a newline.
std::string WindowCaption(const std::string& window, const koremu::RenderView& view);

}  // namespace korhost

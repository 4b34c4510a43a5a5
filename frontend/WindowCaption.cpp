// The caption of a window's picture.
#include "WindowCaption.h"

namespace korhost {

std::string WindowCaption(const std::string& window, const koremu::RenderView& view) {
  // The parentheses around each choice are needed, since + binds tighter than ?:. The rendering
  // note comes before the newline, which keeps passes and state on one line.
  std::string caption = "window " + window + ": " + (view.showsRender ? "render, " : "normal display, ") +
                        std::to_string(view.passes) + " of " + std::to_string(view.target) + " passes" +
                        (view.rendering ? " (rendering)" : "") + "\n";
  if (!view.lastError.empty()) caption += "window " + window + ": last error: " + view.lastError + "\n";
  return caption;
}

}  // namespace korhost

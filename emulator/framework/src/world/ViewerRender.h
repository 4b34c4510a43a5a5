// A viewer's render as the viewer drives it. The rendering room, above the world, makes them:
// it installs the maker, and a viewer made while none is installed (or while rendering is not
// enabled) has no render. The world thereby never reaches into the rendering room.
#pragma once

#include "koremu/Renderer.h"

#include <memory>
#include <string>

namespace koremu::world {

class ViewerRender {
 public:
  virtual ~ViewerRender() = default;  // stops the render and joins its thread
  // Interactive thread: whether a render is wanted (the view mode and EnableRTVM), and the
  // renderer settings taken at UpdateRayTracingProperties.
  virtual void SetWanted(bool wanted) = 0;
  virtual void TakeSettings(const RendererView& settings) = 0;
  // Stops the render without records; `wait`: also ends the render thread and joins it.
  virtual void Halt(bool wait) = 0;
};

// Null when the viewer of `window` is to have no render.
using ViewerRenderMaker = std::unique_ptr<ViewerRender> (*)(const std::string& window);
void InstallViewerRenderMaker(ViewerRenderMaker maker);

}  // namespace koremu::world

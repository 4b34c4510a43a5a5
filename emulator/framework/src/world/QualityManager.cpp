// The emulated rendering quality manager: journals its calls and records them on the viewer.
#include "objects/ObjectNames.h"
#include "world/World.h"

#include "KORVisRenderingQualityManager.h"
#include "koremu/Journal.h"
#include "loop/ChangeNotices.h"

namespace {

using koremu::world::EmuSupport;
using koremu::world::EmuViewer;

EmuViewer* ViewerOf(KORSupport* support) {
  auto* own = dynamic_cast<EmuSupport*>(support);
  return own ? own->Viewer() : nullptr;
}

// The journal's word for the support: the window whose viewer owns it.
std::string Subject(KORSupport* support) {
  if (!support) return "null";
  if (EmuViewer* viewer = ViewerOf(support)) return viewer->WindowName();
  return koremu::detail::ObjectName(support);
}

}  // namespace

void KORVisRenderingQualityManager::EnableRTVM(KORSupport* support) {
  koremu::Journal([&] { return "EnableRTVM " + Subject(support); });
  if (EmuViewer* viewer = ViewerOf(support)) {
    ++viewer->Quality().enableCount;
    viewer->EnableRayTracing();
    koremu::notices::Notify(koremu::ChangeKind::Viewer, viewer);
  }
}

void KORVisRenderingQualityManager::UpdateRayTracingProperties(KORSupport* support) {
  koremu::Journal([&] { return "UpdateRayTracingProperties " + Subject(support); });
  if (EmuViewer* viewer = ViewerOf(support)) {
    ++viewer->Quality().updateCount;
    viewer->TakeRendererSettings(koremu::DescribeRenderer());
    koremu::notices::Notify(koremu::ChangeKind::Viewer, viewer);
  }
}

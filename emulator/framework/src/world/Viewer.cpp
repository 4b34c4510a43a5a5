// Emulated viewers: view-mode bits, graphic support, and changes from outside the module.
#include "objects/HostAllocation.h"
#include "world/World.h"

#include "koremu/Journal.h"
#include "koremu/Renderer.h"
#include "loop/ChangeNotices.h"

#include <atomic>
#include <cstdio>

// Keeps a viewer's mode bits and quality record and drives its optional render from them. The
// render is wanted only while ray tracing has been enabled and bit 0x200000 is set, so
// EnableRayTracing and Poke each work that out again. SetViewMode journals, goes through Poke and
// then announces a settings change, whereas PokeViewMode calls Poke directly.
KORSupport::KORSupport() = default;
KORSupport::~KORSupport() = default;
KORViewer::KORViewer() = default;
KORViewer::~KORViewer() = default;

namespace koremu::world {

namespace {

std::atomic<ViewerRenderMaker> renderMaker{nullptr};

}  // namespace

// Only viewers created afterwards use the new maker; existing ones keep what they have.
void InstallViewerRenderMaker(ViewerRenderMaker maker) { renderMaker = maker; }

// The viewer comes back without a reference of its own, so the caller must AddRef it, as NewWindow
// does.
EmuViewer* EmuViewer::Create(const std::string& windowName) {
  core::InternalAllocation internal;
  EmuViewer* viewer = new EmuViewer(windowName);
  if (!viewer) return nullptr;
  EmuSupport* support = new EmuSupport(viewer);
  if (!support) {
    // Nobody holds the viewer yet, so taking and dropping one reference destroys it.
    viewer->AddRef();
    viewer->Release();
    return nullptr;
  }
  support->AddRef();
  viewer->_support = support;
  // Loaded once, so the pointer tested is the pointer called.
  if (ViewerRenderMaker make = renderMaker.load()) viewer->_render = make(windowName);
  return viewer;
}

EmuViewer::EmuViewer(std::string windowName) : _windowName(std::move(windowName)) {}

EmuViewer::~EmuViewer() {
  _render.reset();  // the render thread is joined before the viewer goes
  if (_support) _support->Release();
}

void EmuViewer::EnableRayTracing() {
  _quality.enabled = true;
  if (_render) _render->SetWanted(ViewMode(0x200000) != 0);
}

void EmuViewer::TakeRendererSettings(const RendererView& settings) {
  _quality.lastTaken = settings;
  if (_render) _render->TakeSettings(settings);
}

// Passing false stops the render without joining its thread; the join is left to the destructor.
void EmuViewer::HaltRender() {
  if (_render) _render->Halt(false);
}

void EmuViewer::SetViewMode(unsigned int mode, int on) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", mode);
  Journal([&] { return "SetViewMode " + _windowName + " " + hex + (on ? " 1" : " 0"); });
  Poke(mode, on != 0);
  // This host keeps the view mode in the frame settings, so the write is a settings change.
  if (KORSettingRepository* frameSettings = Repository("FrameGeneral")) NotifyModified(frameSettings);
}

// All requested bits must be set: with _modes 0x1, asking for 0x3 gives 0. Mode 0 needs its own
// test, as the mask comparison alone would be true for it.
int EmuViewer::ViewMode(unsigned int mode) const { return mode != 0 && (_modes & mode) == mode; }

KORSupport* EmuViewer::GetSupport() { return _support; }

void EmuViewer::Poke(unsigned int mode, bool on) {
  if (on)
    _modes |= mode;
  else
    _modes &= ~mode;
  if (_render) _render->SetWanted(_quality.enabled && ViewMode(0x200000) != 0);
  notices::Notify(ChangeKind::Viewer, this);
}

}  // namespace koremu::world

namespace koremu {

// Deleted windows are not found, and a window without a viewer also gives false.
bool PokeViewMode(const std::string& window, bool on) {
  world::EmuWindow* found = world::FindLiveWindow(window);
  if (!found || !found->Viewer()) return false;
  found->Viewer()->Poke(0x200000, on);
  return true;
}

// On false, view is left untouched.
bool DescribeQuality(const std::string& window, QualityView& view) {
  world::EmuWindow* found = world::FindLiveWindow(window);
  if (!found || !found->Viewer()) return false;
  view = found->Viewer()->Quality();
  return true;
}

}  // namespace koremu

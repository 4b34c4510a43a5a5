// Emulated windows: creation, activation and deletion with the notifications a layout sends.
#include "objects/HostAllocation.h"
#include "koremu/MessageValue.h"
#include "objects/Subscriptions.h"
#include "objects/ObjectNames.h"
#include "world/World.h"

#include "koremu/Frame.h"
#include "loop/ChangeNotices.h"

#include <vector>

const char* const KORFrmWindow::WINDOW_DELETED = "WINDOW_DELETED";
const char* const KORFrmWindow::WINDOW_DEACTIVATED = "WINDOW_DEACTIVATED";

KORFrmWindow::KORFrmWindow() = default;
KORFrmWindow::~KORFrmWindow() = default;

namespace koremu::world {

namespace {

// Every window made since the last reset, deleted ones included, in creation order (counted).
std::vector<EmuWindow*>& Windows() {
  static auto* windows = new std::vector<EmuWindow*>;  // never destroyed: no teardown order at exit
  return *windows;
}

void Publish(EmuWindow* window, const char* notification) {
  detail::Publish(window->Layout(), notification, static_cast<KORFrmWindow*>(window), nullptr);
}

// The layout's deactivation notice for the window that was current before a change, when
// another window is current now.
void NoticeDeactivated(EmuWindow* previous) {
  if (previous && previous != CurrentWindow()) Publish(previous, KORFrmWindow::WINDOW_DEACTIVATED);
}

bool ValidName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return false;  // journal words
  return true;
}

}  // namespace

EmuWindow::EmuWindow(std::string name, EmuLayout* layout, EmuViewer* viewer)
    : _name(std::move(name)), _layout(layout), _viewer(viewer) {
  if (_viewer) _viewer->AddRef();
  detail::SetObjectName(this, _name);
}

EmuWindow::~EmuWindow() {
  if (_viewer) _viewer->Release();
}

KORViewer* EmuWindow::GetViewer() { return _viewer; }

EmuWindow* FindLiveWindow(const std::string& name) {
  for (EmuWindow* window : Windows())
    if (!window->Deleted() && window->Name() == name) return window;
  return nullptr;
}

void ReleaseDeletedWindows() {
  std::vector<EmuWindow*>& windows = Windows();
  std::vector<EmuWindow*> deleted;
  std::erase_if(windows, [&deleted](EmuWindow* window) {
    if (!window->Deleted()) return false;
    deleted.push_back(window);
    return true;
  });
  for (EmuWindow* window : deleted) window->Release();
}

void ResetWindows() {
  std::vector<EmuWindow*> windows;
  windows.swap(Windows());
  for (EmuWindow* window : windows) {
    if (window->Layout()) window->Layout()->SetCurrent(nullptr);
    window->Release();
  }
}

}  // namespace koremu::world

namespace koremu {

void ReleaseDeletedWindows() { world::ReleaseDeletedWindows(); }

using world::EmuLayout;
using world::EmuViewer;
using world::EmuWindow;

namespace {

// The window and its viewer, held by the world; null when memory is exhausted.
EmuWindow* NewWindow(const std::string& name, EmuLayout* layout, bool withViewer) {
  // The host's own objects: they do not use up failures injected for the module.
  core::InternalAllocation internal;
  EmuViewer* viewer = nullptr;
  if (withViewer) {
    viewer = EmuViewer::Create(name);
    if (!viewer) return nullptr;
    viewer->AddRef();
  }
  EmuWindow* window = new EmuWindow(name, layout, viewer);
  if (viewer) viewer->Release();  // the window holds it now, or nobody does
  if (!window) return nullptr;
  window->AddRef();
  world::Windows().push_back(window);
  return window;
}

}  // namespace

bool CreateWindow(const std::string& name, bool withViewer, std::string& error) {
  EmuLayout* layout = world::CurrentLayout();
  if (!layout) {
    error = "no current layout";
    return false;
  }
  if (!world::ValidName(name)) {
    error = "invalid window name '" + MessageValue(name) + "'";
    return false;
  }
  if (world::FindLiveWindow(name)) {
    error = "window " + name + " exists already";
    return false;
  }
  EmuWindow* window = NewWindow(name, layout, withViewer);
  if (!window) {
    error = "out of memory";
    return false;
  }
  EmuWindow* previous = world::CurrentWindow();
  layout->SetCurrent(window);
  notices::Notify(ChangeKind::Windows, window);
  world::NoticeDeactivated(previous);
  return true;
}

bool ActivateWindow(const std::string& name, std::string& error) {
  EmuWindow* window = world::FindLiveWindow(name);
  if (!window) {
    error = "unknown window " + name;
    return false;
  }
  EmuWindow* previous = world::CurrentWindow();
  if (previous == window) return true;
  world::MakeCurrent(window->Layout());
  window->Layout()->SetCurrent(window);
  notices::Notify(ChangeKind::Windows, window);
  world::NoticeDeactivated(previous);
  return true;
}

bool DeleteWindow(const std::string& name, std::string& error, bool currentFirst) {
  EmuWindow* window = world::FindLiveWindow(name);
  if (!window) {
    error = "unknown window " + name;
    return false;
  }
  EmuLayout* layout = window->Layout();
  if (currentFirst && layout->Current() == window) layout->SetCurrent(nullptr);
  world::Publish(window, KORFrmWindow::WINDOW_DELETED);
  if (layout->Current() == window) layout->SetCurrent(nullptr);
  window->MarkDeleted();
  if (window->Viewer()) window->Viewer()->HaltRender();
  // A deleted window never sends anything again; the object itself lives until the reset.
  detail::DropPublisher(window);
  notices::Notify(ChangeKind::Windows, window);
  return true;
}

KORFrmWindow* FindWindow(const std::string& name) { return world::FindLiveWindow(name); }

std::string WindowName(const KORFrmWindow* window) {
  // Deleted windows keep their names: a module may still hold them as keys.
  for (EmuWindow* known : world::Windows())
    if (known == window) return known->Name();
  return {};
}

std::vector<WindowView> DescribeWindows() {
  std::vector<WindowView> views;
  EmuWindow* current = world::CurrentWindow();
  for (EmuWindow* window : world::Windows()) {
    if (window->Deleted()) continue;
    WindowView view;
    view.name = window->Name();
    view.layout = window->Layout()->Name();
    view.current = window == current;
    view.viewer = window->Viewer() != nullptr;
    view.raytracing = window->Viewer() && window->Viewer()->ViewMode(0x200000);
    views.push_back(std::move(view));
  }
  return views;
}

}  // namespace koremu

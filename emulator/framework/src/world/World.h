// Seams between the files of the emulated host world: frame, layouts, windows, viewers, settings, renderer.
//
// The world lives on the host's interactive thread. Every world object is held by the world with one reference
// and released at ResetWorld; deleted windows stay alive (marked deleted) until then, so a
// module that kept a raw pointer to one never sees a freed or reused address.
#pragma once

#include "KORFrmWindow.h"
#include "KORSettingRepository.h"
#include "KORViewer.h"
#include "koremu/Renderer.h"
#include "world/ViewerRender.h"

#include <memory>
#include <string>
#include <utility>

namespace koremu::world {

class EmuViewer;

// The graphic support of one viewer; the quality manager finds the viewer through it.
class EmuSupport final : public KORSupport {
 public:
  explicit EmuSupport(EmuViewer* viewer) : _viewer(viewer) {}
  EmuViewer* Viewer() const { return _viewer; }

 private:
  EmuViewer* _viewer;  // the owner; outlives its support
};

class EmuViewer final : public KORViewer {
 public:
  // Null when memory is exhausted.
  static EmuViewer* Create(const std::string& windowName);
  ~EmuViewer() override;

  // The module's call: journalled, and notified as a change of the frame settings.
  void SetViewMode(unsigned int mode, int on) override;
  int ViewMode(unsigned int mode) const override;
  KORSupport* GetSupport() override;

  // A change from outside the module: neither journalled nor notified.
  void Poke(unsigned int mode, bool on);
  const std::string& WindowName() const { return _windowName; }
  QualityView& Quality() { return _quality; }

  // The viewer's render, null while rendering is not enabled; it runs while the ray-tracing
  // mode is set on a support that EnableRTVM prepared.
  ViewerRender* Render() const { return _render.get(); }
  void EnableRayTracing();
  void TakeRendererSettings(const RendererView& settings);
  // The window went: its render stops (its thread is joined with the viewer).
  void HaltRender();

 private:
  explicit EmuViewer(std::string windowName);

  std::string _windowName;
  unsigned int _modes = 0;
  EmuSupport* _support = nullptr;  // counted
  QualityView _quality;
  std::unique_ptr<ViewerRender> _render;
};

class EmuLayout;

class EmuWindow final : public KORFrmWindow {
 public:
  // Takes a reference on `viewer` (may be null).
  EmuWindow(std::string name, EmuLayout* layout, EmuViewer* viewer);
  ~EmuWindow() override;

  KORViewer* GetViewer() override;

  const std::string& Name() const { return _name; }
  EmuLayout* Layout() const { return _layout; }
  EmuViewer* Viewer() const { return _viewer; }
  bool Deleted() const { return _deleted; }
  void MarkDeleted() { _deleted = true; }

 private:
  std::string _name;
  EmuLayout* _layout;  // layouts outlive their windows
  EmuViewer* _viewer;  // counted, may be null
  bool _deleted = false;
};

class EmuLayout final : public KORFrmLayout {
 public:
  explicit EmuLayout(std::string name);
  ~EmuLayout() override;

  KORFrmWindow* GetCurrentWindow() override { return _current; }

  const std::string& Name() const { return _name; }
  EmuWindow* Current() const { return _current; }
  void SetCurrent(EmuWindow* window) { _current = window; }

 private:
  std::string _name;
  EmuWindow* _current = nullptr;
};

// Layouts.cpp
EmuLayout* CurrentLayout();
void MakeCurrent(EmuLayout* layout);
EmuLayout* FindLayout(const std::string& name);
// The current window of the current layout, or null.
EmuWindow* CurrentWindow();
void ResetLayouts();

// Windows.cpp
EmuWindow* FindLiveWindow(const std::string& name);
void ReleaseDeletedWindows();
void ResetWindows();

// Frame.cpp: the dispatcher if the frame object was made (even while the frame is hidden).
KORBaseUnknown* ExistingDispatcher();
void ResetFrame();
void MakeFrame();

// Settings.cpp
// The repository of that name (made on first use; only the names the host knows), or null.
KORSettingRepository* Repository(const std::string& name);
// The repository of that name if it was made already, or null.
KORSettingRepository* ExistingRepository(const std::string& name);
void NotifyModified(KORSettingRepository* repository);
void ResetRepositories();
void MakeRepositories();

// RendererSettings.cpp
void ResetRendererSettings();

}  // namespace koremu::world

namespace koremu::detail {

// World.cpp: resets the host world (frame, dispatcher, layouts, windows, viewers, repositories,
// renderer settings); called by koremu::ResetHost once every render is halted.
void ResetWorld();

}  // namespace koremu::detail

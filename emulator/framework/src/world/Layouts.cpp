// Emulated layouts: named, made on first use, one of them current.
#include "objects/HostAllocation.h"
#include "objects/ObjectNames.h"
#include "world/World.h"

#include "koremu/Frame.h"
#include "loop/ChangeNotices.h"

#include <vector>

namespace koremu::world {

namespace {

struct LayoutState {
  std::vector<EmuLayout*> layouts;  // counted, in creation order
  EmuLayout* current = nullptr;
};

LayoutState& State() {
  static LayoutState* state = new LayoutState;  // never destroyed: no teardown order at exit
  return *state;
}

}  // namespace

EmuLayout::EmuLayout(std::string name) : _name(std::move(name)) {
  detail::SetObjectName(this, _name);
}

EmuLayout::~EmuLayout() = default;

EmuLayout* CurrentLayout() { return State().current; }

void MakeCurrent(EmuLayout* layout) {
  if (State().current == layout) return;
  State().current = layout;
  notices::Notify(ChangeKind::Windows, layout);
}

EmuLayout* FindLayout(const std::string& name) {
  for (EmuLayout* layout : State().layouts)
    if (layout->Name() == name) return layout;
  return nullptr;
}

EmuWindow* CurrentWindow() {
  EmuLayout* layout = CurrentLayout();
  return layout ? layout->Current() : nullptr;
}

void ResetLayouts() {
  LayoutState& state = State();
  std::vector<EmuLayout*> layouts;
  layouts.swap(state.layouts);
  state.current = nullptr;
  for (EmuLayout* layout : layouts) layout->Release();
}

}  // namespace koremu::world

KORFrmLayout::KORFrmLayout() = default;
KORFrmLayout::~KORFrmLayout() = default;

KORFrmLayout* KORFrmLayout::GetCurrentLayout() { return koremu::world::CurrentLayout(); }

namespace koremu {

void SetCurrentLayout(const std::string& name) {
  if (name.empty()) {
    world::MakeCurrent(nullptr);
    return;
  }
  std::string error;
  SetCurrentLayout(name, error);  // an invalid name leaves the current layout as it was
}

bool SetCurrentLayout(const std::string& name, std::string& error) {
  using namespace world;
  // Layout names are words of the journal and of callbacks, as window names are.
  if (name.empty()) {
    error = "invalid layout name '': a layout name is not empty";
    return false;
  }
  if (name.find_first_of(" \t\n\r\v\f") != std::string::npos) {
    error = "invalid layout name '" + name + "': a layout name holds no blanks";
    return false;
  }
  EmuLayout* layout = FindLayout(name);
  if (!layout) {
    {
      core::InternalAllocation internal;
      layout = new EmuLayout(name);
    }
    if (!layout) {  // memory exhausted: the current layout stays as it was
      error = "out of memory";
      return false;
    }
    layout->AddRef();
    State().layouts.push_back(layout);
    notices::Notify(ChangeKind::Windows, layout);
  }
  MakeCurrent(layout);
  return true;
}

std::string CurrentLayoutName() {
  world::EmuLayout* layout = world::CurrentLayout();
  return layout ? layout->Name() : std::string();
}

std::string LayoutName(const KORFrmLayout* layout) {
  for (world::EmuLayout* known : world::State().layouts)
    if (known == layout) return known->Name();
  return {};
}

}  // namespace koremu

namespace koremu {

std::vector<std::string> LayoutNames() {
  std::vector<std::string> names;
  for (world::EmuLayout* layout : world::State().layouts) names.push_back(layout->Name());
  return names;
}

}  // namespace koremu

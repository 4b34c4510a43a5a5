// Emulated layouts: named, made on first use, one of them current.
#include "Core.h"
#include "Internal.h"
#include "World.h"

#include "koremu/Frame.h"

#include <vector>

namespace koremu::world {

namespace {

// Layouts are found by name in a list that holds one reference to each, and SetCurrentLayout adds
// a layout the first time its name is asked for. The current layout is a plain pointer into that
// list, without a reference of its own, so both must be cleared together.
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

void MakeCurrent(EmuLayout* layout) { State().current = layout; }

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
  // The list and the current pointer are emptied before the first Release, so code run by a
  // layout's destruction finds no layout that is already going away.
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
  using namespace world;
  // An empty name leaves no layout current; the layouts made so far stay in the list.
  if (name.empty()) {
    MakeCurrent(nullptr);
    return;
  }
  EmuLayout* layout = FindLayout(name);
  if (!layout) {
    {
      core::InternalAllocation internal;
      layout = new EmuLayout(name);
    }
    if (!layout) return;  // memory exhausted: the current layout stays as it was
    layout->AddRef();
    State().layouts.push_back(layout);
  }
  MakeCurrent(layout);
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

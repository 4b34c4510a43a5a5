// The host world as a whole: its reset.
#include "world/World.h"

namespace koremu::detail {

void ResetWorld() {
  // Windows before layouts: a window's destruction still reads its layout.
  world::ResetWindows();
  world::ResetLayouts();
  world::ResetRepositories();
  world::ResetRendererSettings();
  world::ResetFrame();
  // The frame and the repositories stand from the start, as in a running host: live-object
  // counts then change only with what a module makes.
  world::MakeFrame();
  world::MakeRepositories();
}

}  // namespace koremu::detail

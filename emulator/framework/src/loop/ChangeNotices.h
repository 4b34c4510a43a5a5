// The emulator's side of change notices: what its setters call after storing a change.
#pragma once

#include "koremu/Changes.h"

namespace koremu::notices {

// Cheap when nobody listens.
void Notify(ChangeKind kind, const void* subject = nullptr, bool destroyed = false);

}  // namespace koremu::notices

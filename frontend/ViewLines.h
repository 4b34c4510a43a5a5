// The lines that move a window's view and open scenes: `camera WINDOW ...`, `resize WINDOW W H`
// and `open FILE`, read into one emulator call each. The shell, scripts and korhost-gui's
// script runner read them here, so that a line means the same and is refused in the same words
// wherever it runs.
#pragma once

#include <string>
#include <vector>

namespace korhost {

// The actions of `camera WINDOW ACTION ...`, in the order help lists them.
const std::vector<std::string>& CameraActions();
// The names of the views of `camera WINDOW view NAME`.
std::vector<std::string> ViewNames();

// Each throws ScriptError with what is wrong (nothing changed then); the window must exist and
// have a viewer, and the renderer must be on.
void RunCameraLine(const std::vector<std::string>& args);
void RunResizeLine(const std::vector<std::string>& args);
// FILE inside `folder` (not absolute, not leading out of it), a regular file named .obj, .gltf
// or .glb in any case.
void RunOpenLine(const std::vector<std::string>& args, const std::string& folder);

// Whether `path` names a scene file by its extension (.obj, .gltf, .glb, any case).
bool IsSceneFileName(const std::string& path);

}  // namespace korhost

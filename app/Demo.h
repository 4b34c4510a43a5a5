// The built-in demo session: a short scripted tour of the module at work.
#pragma once

#include <string>

namespace korhost {

class ScriptRunner;

// The demo's script text (korhost script language), with echo captions between the steps.
const std::string& DemoScript();
// Runs the demo on the virtual clock; kExitOk, or kExitBadScript if a step fails.
int RunDemo(ScriptRunner& runner);
// The demo with the renderer on real time: ray tracing in a window of the scene, the log dialog
// and the image redrawn as the render converges (in place on a terminal that takes cursor
// escapes, fitted to its size; else the pictures at the end of each step), a window switch, the
// GPU setting and back, and the saved PNG. `internals`: the dialog's frame also says its drain
// time-out and fitted rows. How long it takes is the render options' (size, target samples).
int RunRenderDemo(ScriptRunner& runner, bool internals);

}  // namespace korhost

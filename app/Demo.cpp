// The built-in demo session: a short scripted tour of the module at work.
#include "Demo.h"

#include "ScriptRunner.h"

#include <sstream>

namespace korhost {

// Keeps a whole session as one script text and plays it through the caller's ScriptRunner, whose
// result becomes the demo's result. The steps run in order and build on the state left by earlier
// ones: the server set in step 5 serves step 6, and the log lines of step 7 need the "advance 100"
// after them before "show dialog 1" can draw them. In the raw string, quotes and newlines stand as
// typed, but a caption ending in a parenthesis right before its closing quote would end the
// literal early.
const std::string& DemoScript() {
  static const std::string script = R"(# korhost demo: the module at work on the virtual clock.
echo "== 1. The host starts with layout L1 and window A, and loads the module."
load
layout L1
window A
show windows
echo
echo "== 2. The general workshop starts: the add-in creates its headers, the controller sets up."
workshop
show headers
echo
echo "== 3. The user selects LocalNuvelarToggle: live ray tracing starts in window A."
select LocalNuvelarToggle
show headers
show windows
echo
echo "== 4. The user opens window B: ray tracing stops in A, the headers follow window B."
window B
show headers
show windows
echo
echo "== 5. Back in A, the user sets up a rendering server (render01:5000) and turns distribution on."
activate A
set hostname render01
set port 5000
set distributed on
show headers
echo
echo "== 6. The user selects DistributedNuvelarToggle: ray tracing in A runs on the server."
select DistributedNuvelarToggle
show headers
show windows
echo
echo "== 7. The user opens the ray-tracing log of A. At 1.5 s the renderer reports its"
echo "      configuration, the start and a first progress; on its next time-out the dialog"
echo "      writes the configuration and start lines, and the progress moves its labels and"
echo "      bar (with the filter at Info, progress records make no log lines)."
select NuvelarRenderingLog
advance 1500
log Config "Config:" "renderer:" "Nuvelar CPU"
log Config "Config:" "resolution:" "1920x1080"
log Info "Render started" render01 ""
log Progress "0.8s" "00:00:01" "00:00:04" 0.25
advance 100
show headers
show dialog 1
echo
echo "== 8. The user selects the main toggle: ray tracing stops."
select RayTracingToggleHdr
show headers
show windows
echo
echo "== 9. The host unloads the module at exit."
unload
show headers
)";
  // The static is built on the first call and lives until the program exits, so the returned
  // reference stays valid.
  return script;
}

// The stream reads its own copy of the text, so each run starts again from the first line.
int RunDemo(ScriptRunner& runner) {
  std::istringstream in(DemoScript());
  return runner.RunStream(in, "demo");
}

}  // namespace korhost

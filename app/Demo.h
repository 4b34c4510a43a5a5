// The built-in demo session: a short scripted tour of the module at work.
#pragma once

#include <string>

namespace korhost {

class ScriptRunner;

// The demo's script text (korhost script language), with echo captions between the steps.
const std::string& DemoScript();
// Runs the demo on the virtual clock; kExitOk, or kExitBadScript if a step fails.
int RunDemo(ScriptRunner& runner);

}  // namespace korhost

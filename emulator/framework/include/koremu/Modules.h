// Loading and unloading modules, the class dictionary and the general workshop.
#pragma once

#include <string>
#include <vector>

class KORBaseUnknown;

namespace koremu {

// Loads lib<name>.so from `directory` (dlopen); its static registrations run. When the module
// exports <name>_SetSwallowedErrorSink, the host installs through it a sink that journals each
// error the module swallows as "SwallowedError WHERE: WHAT".
// False with `error` set when it cannot be loaded or is loaded already.
bool LoadModule(const std::string& directory, const std::string& name, std::string& error);

// Unloads as a host does at exit: carries out pending destructions, destroys the headers
// implemented by the module's classes, carries out the destructions that caused, then
// closes the library (its at-exit hook runs; destructions it requests run at once). A header of
// the module's classes that someone else still holds is destroyed all the same, and time-outs and
// callback registrations left pointing into the library are dropped. False with `error` when the
// module is not loaded, or when the library stayed mapped after dlclose (its teardown did not run).
bool UnloadModule(const std::string& name, std::string& error);
bool IsModuleLoaded(const std::string& name);
// The dlopen handle, for dlsym; null when not loaded.
void* ModuleHandle(const std::string& name);

// Registered class names, in registration order.
std::vector<std::string> RegisteredClassNames();
// Creates a class by name: null when unknown or when its creation yields null.
// The object is returned as created (count 0); see CreateAndRun for what the host does.
KORBaseUnknown* CreateByName(const std::string& className);
// What the host does for a named creation: creates, holds one reference, and releases it
// at once unless the object requested its delayed destruction. False when the name is unknown.
bool CreateAndRun(const std::string& className, std::string& error);

// Starts the general workshop: every registered add-in is asked for its commands, then its
// toolbars, through a tie made for the occasion and released afterwards (a toolbar handed back is
// released too). Returns the number of add-ins asked.
int StartWorkshop();

// The implementation that the last tie creation of the named tie class passed to Tie_Construct
// as its previously bound implementation, and how many ties were constructed.
struct TieRecord {
  int constructions = 0;
  const KORBaseUnknown* lastBoundPassed = nullptr;
  const KORBaseUnknown* lastBoundReturned = nullptr;
};
TieRecord GetTieRecord();

}  // namespace koremu

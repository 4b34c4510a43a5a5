// The module's static registrations, in load order (one translation unit, so declaration order is run order).
#include "KORIAfrGeneralWksAddin.h"
#include "KORMetaClass.h"
#include "ModuleFactories.h"
#include "RayTracingHeaderId.h"
#include "RayTracingToggleCommandAddin.h"
#include "RayTracingToggleCommandController.h"

namespace {

// Fills the identifier-to-name table at load and empties it at unload.
struct HeaderNamesTable {
  HeaderNamesTable() { RayTracingHeaderNames::Fill(); }
  ~HeaderNamesTable() { RayTracingHeaderNames::Clear(); }
  HeaderNamesTable(const HeaderNamesTable&) = delete;
  HeaderNamesTable& operator=(const HeaderNamesTable&) = delete;
};

// At unload, destroys the controller whatever its count (nothing when none was created).
struct ControllerUnloadHook {
  ControllerUnloadHook() = default;
  ~ControllerUnloadHook() { RayTracingToggleCommandController::DestroyInstance(); }
  ControllerUnloadHook(const ControllerUnloadHook&) = delete;
  ControllerUnloadHook& operator=(const ControllerUnloadHook&) = delete;
};

// 1. The first class dictionary entries.
KORFillDictionary cpuCommandEntry("CPURayTracingToggleCommand",
                                  &fctCreateCPURayTracingToggleCommand);
KORFillDictionary dNuvelarCommandEntry("DNuvelarRayTracingToggleCommand",
                                       &fctCreateDNuvelarRayTracingToggleCommand);
KORFillDictionary distributedCommandEntry("DistributedRayTracingToggleCommand",
                                          &fctCreateDistributedRayTracingToggleCommand);
KORFillDictionary gpuCommandEntry("GPURayTracingToggleCommand",
                                  &fctCreateGPURayTracingToggleCommand);
KORFillDictionary localCommandEntry("LocalRayTracingToggleCommand",
                                    &fctCreateLocalRayTracingToggleCommand);
KORFillDictionary toggleCommandEntry("RayTracingToggleCommand", &fctCreateRayTracingToggleCommand);

// 2. The add-in's meta-class, registered at load rather than on first use, then the
// declaration that the add-in implements the general-workshop interface through its tie.
KORMetaClass* const addinMeta = RayTracingToggleCommandAddin::MetaObject();
KORFillDictionary addinInterfaceEntry(addinMeta, KORIAfrGeneralWksAddin::MetaObject(),
                                      &CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin,
                                      nullptr, 1);

// 3. The header identifier table.
HeaderNamesTable headerNames;

// 4. The controller's unload step.
ControllerUnloadHook controllerUnloadHook;

// 5. The remaining class dictionary entries.
KORFillDictionary sharedCommandEntry("SharedRayTracingToggleCommand",
                                     &fctCreateSharedRayTracingToggleCommand);
KORFillDictionary logCommandEntry("NuvelarRenderingLogDialogCommand",
                                  &fctCreateNuvelarRenderingLogDialogCommand);
KORFillDictionary logDialogEntry("VisRayTracingLogDialog", &fctCreateVisRayTracingLogDialog);

}  // namespace

extern "C" int ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand() { return 1; }

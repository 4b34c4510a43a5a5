// The module's static registrations, in load order (one translation unit, so declaration order is run order).
#include "KORIAfrGeneralWksAddin.h"
#include "KORMetaClass.h"
#include "ModuleFactories.h"
#include "RayTracingHeaderId.h"
#include "RayTracingHeaderTable.h"
#include "RayTracingToggleCommandAddin.h"
#include "RayTracingToggleCommandController.h"
#include "SwallowedErrors.h"

namespace {

// The class a header's command is registered under, from the header table.
constexpr const char* CommandOf(RayTracingHeaderId id) { return vrttc_headers::FactsOf(id).commandClass; }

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

// The host receives the entries in the order below. First six class dictionary entries (the
// CPU and GPU commands belong to no header).
KORFillDictionary cpuCommandEntry("CPURayTracingToggleCommand",
                                  &fctCreateCPURayTracingToggleCommand);
KORFillDictionary dNuvelarCommandEntry(CommandOf(DistributedNuvelarToggleView),
                                       &fctCreateDNuvelarRayTracingToggleCommand);
KORFillDictionary distributedCommandEntry(CommandOf(DistributedNuvelarToggle),
                                          &fctCreateDistributedRayTracingToggleCommand);
KORFillDictionary gpuCommandEntry("GPURayTracingToggleCommand",
                                  &fctCreateGPURayTracingToggleCommand);
KORFillDictionary localCommandEntry(CommandOf(LocalNuvelarToggle),
                                    &fctCreateLocalRayTracingToggleCommand);
KORFillDictionary toggleCommandEntry(CommandOf(RayTracingToggleHdr), &fctCreateRayTracingToggleCommand);

// The add-in's meta-class, registered at load rather than on first use, then the
// declaration that the add-in implements the general-workshop interface through its tie.
KORMetaClass* const addinMeta = RayTracingToggleCommandAddin::MetaObject();
KORFillDictionary addinInterfaceEntry(addinMeta, KORIAfrGeneralWksAddin::MetaObject(),
                                      &CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin,
                                      nullptr, 1);

// The header identifier table, before anything can ask for a header by identifier.
HeaderNamesTable headerNames;

// The controller's unload step; at unload it runs while the header table is still filled.
ControllerUnloadHook controllerUnloadHook;

// The remaining class dictionary entries.
KORFillDictionary sharedCommandEntry(CommandOf(LocalNuvelarToggleView),
                                     &fctCreateSharedRayTracingToggleCommand);
KORFillDictionary logCommandEntry(CommandOf(NuvelarRenderingLog),
                                  &fctCreateNuvelarRenderingLogDialogCommand);
KORFillDictionary logDialogEntry("VisRayTracingLogDialog", &fctCreateVisRayTracingLogDialog);

}  // namespace

extern "C" int ORVANE_ZUB2_INTERNAL_VisRayTracingToggleCommand() { return 1; }

extern "C" void VisRayTracingToggleCommand_SetSwallowedErrorSink(void (*sink)(const char* where,
                                                                              const char* what)) {
  vrttc::SetSwallowedErrorSink(sink);
}

// The add-in's command creation: the module's headers, each tied to the single controller.
#include "RayTracingToggleCommandAddin.h"

#include "KORCommandHeader.h"
#include "KORGetEnv.h"
#include "KORMetaClass.h"
#include "RayTracingToggleCommandController.h"
#include "RayTracingToggleCommandHeaders.h"
#include "IconNames.h"

namespace {

const char* const kClassName = "RayTracingToggleCommandAddin";
const char* const kModuleName = "VisRayTracingToggleCommand";

// Creates one header and gives it the settings every module header starts with. A header the
// allocator cannot provide is simply left out.
template <class Header>
void CreateHeader(const char* headerName, const char* commandClass,
                  RayTracingToggleCommandController* controller, bool logHeader = false) {
  Header* header = new Header(headerName, kModuleName, commandClass, controller);
  if (!header) return;
  header->SetResourceFile("RayTracingToggleHdr");
  header->SetCommandHeaderAlwaysAvailable();
  header->SetBehavior(KORCommandHeader::KORAfrHeaderCheck);
  if (logHeader) {
    header->SetIconName(vrttc_icons::kLogHeader, 0);
    header->SetAccelerator("Alt+Shift+L");
  }
  header->SetCmdState(0);
}

// Each group exists when its variable is NOT defined. The answer is taken at the first command
// creation and kept (its value is never read); a function-local static makes that safe even
// from two threads at once.
bool LogGroupWanted() {
  static const bool wanted = KORGetEnv("VisNuvelarEnableRayTracingLog") == nullptr;
  return wanted;
}

bool FlyoutGroupWanted() {
  static const bool wanted = KORGetEnv("VisNuvelarEnableRTTCFlyout") == nullptr;
  return wanted;
}

}  // namespace

RayTracingToggleCommandAddin::RayTracingToggleCommandAddin() = default;
RayTracingToggleCommandAddin::~RayTracingToggleCommandAddin() = default;

KORMetaClass* RayTracingToggleCommandAddin::MetaObject() {
  static KORMetaClass* meta = nullptr;
  if (!meta) {
    meta = fct_RetrieveMetaObject(kClassName, DataExtension, KORBaseUnknown::MetaObject(),
                                  "KORVisuRayTracingAddinLT", "VisualizationCommands",
                                  sizeof(RayTracingToggleCommandAddin));
  }
  return meta;
}

KORMetaClass* RayTracingToggleCommandAddin::GetMetaObject() const { return MetaObject(); }

const char* RayTracingToggleCommandAddin::IsA() const {
  KORMetaClass* meta = MetaObject();
  return meta ? meta->GetClassName() : kClassName;
}

int RayTracingToggleCommandAddin::IsAKindOf(const char* className) const {
  KORMetaClass* meta = MetaObject();
  return meta ? meta->IsAKindOf(className) : 0;
}

void RayTracingToggleCommandAddin::CreateCommands() {
  RayTracingToggleCommandController* controller = RayTracingToggleCommandController::GetInstance();

  CreateHeader<RayTracingToggleCommandHeader>("RayTracingToggleHdr", "RayTracingToggleCommand",
                                              controller);
  CreateHeader<DistributedRayTracingToggleCommandHeader>(
      "DistributedNuvelarToggle", "DistributedRayTracingToggleCommand", controller);
  CreateHeader<LocalRayTracingToggleCommandHeader>("LocalNuvelarToggle",
                                                   "LocalRayTracingToggleCommand", controller);
  if (LogGroupWanted()) {
    CreateHeader<NuvelarRenderingLogDialogCommandHeader>(
        "NuvelarRenderingLog", "NuvelarRenderingLogDialogCommand", controller, true);
  }
  if (FlyoutGroupWanted()) {
    CreateHeader<DNuvelarRayTracingToggleCommandHeader>(
        "DistributedNuvelarToggleView", "DNuvelarRayTracingToggleCommand", controller);
    CreateHeader<SharedRayTracingToggleCommandHeader>(
        "LocalNuvelarToggleView", "SharedRayTracingToggleCommand", controller);
  }

  if (controller) controller->SetUp();
}

KORBaseUnknown* RayTracingToggleCommandAddin::CreateToolbars() { return nullptr; }

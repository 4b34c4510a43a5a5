// The add-in's command creation: the module's headers, each tied to the single controller.
#include "RayTracingToggleCommandAddin.h"

#include "KORCommandHeader.h"
#include "KORGetEnv.h"
#include "KORMetaClass.h"
#include "RayTracingHeaderTable.h"
#include "RayTracingToggleCommandController.h"
#include "RayTracingToggleCommandHeaders.h"

namespace {

const char* const kClassName = "RayTracingToggleCommandAddin";
const char* const kModuleName = "VisRayTracingToggleCommand";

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

bool Wanted(HeaderCreation creation) {
  switch (creation) {
    case HeaderCreation::Always:
      return true;
    case HeaderCreation::WithLogGroup:
      return LogGroupWanted();
    case HeaderCreation::WithFlyoutGroup:
      return FlyoutGroupWanted();
    case HeaderCreation::Never:
      break;
  }
  return false;
}

// Creates the header of class `Header` as its row of the header table says, with the settings
// every module header starts with. A header the allocator cannot provide is simply left out.
template <class Header>
void CreateHeader(RayTracingToggleCommandController* controller) {
  const HeaderFacts& facts = vrttc_headers::FactsOf(Header::kHeaderId);
  if (!Wanted(facts.creation)) return;
  Header* header = new Header(facts.name, kModuleName, facts.commandClass, controller);
  if (!header) return;
  header->SetResourceFile("RayTracingToggleHdr");
  header->SetCommandHeaderAlwaysAvailable();
  header->SetBehavior(KORCommandHeader::KORAfrHeaderCheck);
  // The controller presents the activation headers at set-up; the log header only has its
  // plain icon until a dialog is shown.
  if (facts.role == HeaderRole::Log) header->SetIconName(facts.icons.idle, 0);
  if (facts.accelerator) header->SetAccelerator(facts.accelerator);
  header->SetCmdState(0);
}

// The host lists the headers in the order they are created: this one.
template <class... Headers>
void CreateHeaders(RayTracingToggleCommandController* controller) {
  (CreateHeader<Headers>(controller), ...);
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

  CreateHeaders<RayTracingToggleCommandHeader, DistributedRayTracingToggleCommandHeader,
                LocalRayTracingToggleCommandHeader, NuvelarRenderingLogDialogCommandHeader,
                DNuvelarRayTracingToggleCommandHeader, SharedRayTracingToggleCommandHeader>(controller);

  if (controller) controller->SetUp();
}

KORBaseUnknown* RayTracingToggleCommandAddin::CreateToolbars() { return nullptr; }

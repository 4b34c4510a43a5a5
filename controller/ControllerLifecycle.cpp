// The controller's single instance, its meta-class, its set-up and its teardown.
#include "RayTracingToggleCommandController.h"

#include "ControllerInternal.h"
#include "KORApplicationFrame.h"
#include "KORMetaClass.h"
#include "KORSettingRepository.h"
#include "VisRayTracingLogDialog.h"

#include <atomic>

using namespace vrttc_controller;

namespace {

std::once_flag instanceOnce;
// Cleared by the controller's own destruction, so the unload hook never destroys it twice.
std::atomic<RayTracingToggleCommandController*> instance{nullptr};

}  // namespace

RayTracingToggleCommandController* RayTracingToggleCommandController::GetInstance() {
  // A failed allocation still completes the flag (the pointer stays null for good); an
  // exception from construction leaves the flag unset, so the next call tries again.
  std::call_once(instanceOnce, [] { instance.store(new RayTracingToggleCommandController()); });
  return instance.load();
}

void RayTracingToggleCommandController::DestroyInstance() {
  // Headers may still hold references at unload; the controller goes regardless. The reference
  // taken first keeps a counted holder made during teardown from destroying it a second time.
  if (RayTracingToggleCommandController* controller = instance.exchange(nullptr)) {
    controller->AddRef();
    delete controller;
  }
}

RayTracingToggleCommandController::RayTracingToggleCommandController() = default;

RayTracingToggleCommandController::~RayTracingToggleCommandController() {
  RayTracingToggleCommandController* self = this;
  instance.compare_exchange_strong(self, nullptr);

  // Every subscription goes before anything else, so that no notification reaches a controller
  // being torn down: the access-changed one first,
  if (KORApplicationFrame* frame = KORApplicationFrame::GetFrame()) {
    if (_accessChangedId > 0) RemoveCallback(this, frame->GetDispatcher(), _accessChangedId);
    _accessChangedId = 0;
  }
  // the settings ones, the frame settings one included,
  UnsubscribeRenderSettings();
  UnsubscribeFrameSettings();
  // the layout ones,
  UnsubscribeLayout();
  // and the renderer's log, which returns once no log call is still running.
  if (_logCallbackId > 0) {
    KORVisRayTracingLogManager::RemoveCallback(this, _logCallbackId);
    _logCallbackId = 0;
  }
  // The dialogs. At unload the host destroys them at once, so the current one is let go
  // of first.
  SetCurrentLogDialog(nullptr);
  auto dialogs = std::move(_logDialogs);
  _logDialogs.clear();
  for (auto& entry : dialogs) {
    // Until the host destroys it, a dialog must not call back into a destroyed controller. Its
    // destruction is the host's now, and the entry's reference goes with it.
    VisRayTracingLogDialog* dialog = entry.second.Relinquish();
    dialog->SetController(nullptr);
    dialog->RequestDelayedDestruction();
  }
  // Forget what the controller pointed at.
  for (auto& subscription : _renderSettings) subscription.repository = nullptr;
  _frameSettings.repository = nullptr;
  _rayTracedWindow = nullptr;
}

KORMetaClass* RayTracingToggleCommandController::MetaObject() {
  static KORMetaClass* const meta =
      fct_RetrieveMetaObject("RayTracingToggleCommandController", Implementation,
                             KOREventSubscriber::MetaObject(), "KORNull", "VisualizationCommands",
                             sizeof(RayTracingToggleCommandController));
  return meta;
}

KORMetaClass* RayTracingToggleCommandController::GetMetaObject() const { return MetaObject(); }

const char* RayTracingToggleCommandController::IsA() const { return MetaObject()->GetClassName(); }

int RayTracingToggleCommandController::IsAKindOf(const char* className) const {
  return MetaObject()->IsAKindOf(className);
}

void RayTracingToggleCommandController::SetUp() {
  if (_setUp) return;

  // The default log dialog, filed under the null window. Without memory for it the
  // controller works on without a log dialog until one is shown.
  if (VisRayTracingLogDialog* dialog = CreateLogDialogFor(nullptr)) SetCurrentLogDialog(dialog);
  // Nothing runs yet: the configuration in use is what the settings hold.
  ReadRenderSettings(true);
  _configurationInUse = _settingsConfiguration;
  // Edits of the render settings, and changes of the current window (asked of the frame once:
  // a frame that does not exist yet is not asked again), reach the controller from now on.
  SubscribeRenderSettings();
  if (KORApplicationFrame* frame = KORApplicationFrame::GetFrame(); frame && _accessChangedId == 0) {
    if (KORBaseUnknown* dispatcher = frame->GetDispatcher()) {
      _accessChangedId =
          AddCallback(this, dispatcher, KORAfrAccessChangedNotification::ClassName(),
                      AsSubscriberMethod(&RayTracingToggleCommandController::OnWindowDeactivated),
                      nullptr);
    }
  }
  // Every activation header starts idle; the renderer's records go to the current log dialog.
  RefreshHeaders();
  if (_logCallbackId == 0) {
    _logCallbackId = KORVisRayTracingLogManager::AddCallback(
        this, AsSubscriberMethod(&RayTracingToggleCommandController::OnRayTracingLog));
  }
  // A second set-up changes nothing.
  _setUp = true;
}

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

RayTracingToggleCommandController* RayTracingToggleCommandController::PeekInstance() {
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

  // 1. The access-changed subscription.
  if (KORApplicationFrame* frame = KORApplicationFrame::GetFrame()) {
    if (_accessChangedId > 0) RemoveCallback(this, frame->GetDispatcher(), _accessChangedId);
    _accessChangedId = 0;
  }
  // 2. The settings subscriptions, the frame settings one included: nothing may call a
  // destroyed controller.
  UnsubscribeRenderSettings();
  UnsubscribeFrameSettings();
  // 3. The layout subscriptions.
  UnsubscribeLayout();
  // 4. The renderer's log; returns once no log call is still running.
  if (_logCallbackId > 0) {
    KORVisRayTracingLogManager::RemoveCallback(this, _logCallbackId);
    _logCallbackId = 0;
  }
  // 5. The dialogs. At unload the host destroys them at once, so the current one is let go
  // of first.
  SetCurrentLogDialog(nullptr);
  const auto dialogs = _logDialogs;
  _logDialogs.clear();
  for (const auto& entry : dialogs) {
    // Until the host destroys it, a dialog must not call back into a destroyed controller.
    entry.second->SetController(nullptr);
    entry.second->RequestDelayedDestruction();
  }
  // 6. Forget what the controller pointed at.
  for (auto& subscription : _renderSettings) subscription.repository = nullptr;
  _frameSettings.repository = nullptr;
  _rayTracedWindow = nullptr;
  // 7. The event subscriber's own teardown follows.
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

  // 1-3. The default log dialog, filed under the null window. Without memory for it the
  // controller works on without a log dialog until one is shown.
  if (VisRayTracingLogDialog* dialog = CreateLogDialogFor(nullptr)) SetCurrentLogDialog(dialog);
  // 4-5.
  ReadRenderSettings(true);
  _configurationInUse = _settingsConfiguration;
  // 6.
  SubscribeRenderSettings();
  // 7.
  if (KORApplicationFrame* frame = KORApplicationFrame::GetFrame(); frame && _accessChangedId == 0) {
    if (KORBaseUnknown* dispatcher = frame->GetDispatcher()) {
      _accessChangedId =
          AddCallback(this, dispatcher, KORAfrAccessChangedNotification::ClassName(),
                      AsSubscriberMethod(&RayTracingToggleCommandController::OnWindowDeactivated),
                      nullptr);
    }
  }
  // 8.
  RefreshHeaders();
  // 9.
  if (_logCallbackId == 0) {
    _logCallbackId = KORVisRayTracingLogManager::AddCallback(
        this, AsSubscriberMethod(&RayTracingToggleCommandController::OnRayTracingLog));
  }
  // 10.
  _setUp = true;
}

RayTracingToggleCommandController::State RayTracingToggleCommandController::GetState() const {
  State state{};
  state.rayTracedWindow = _rayTracedWindow;
  state.windowDeletedId = _windowDeletedId;
  state.accessChangedId = _accessChangedId;
  state.windowDeactivatedId = _windowDeactivatedId;
  for (int i = 0; i < 5; ++i) state.renderSettingsIds[i] = _renderSettings[i].id;
  state.frameSettingsId = _frameSettings.id;
  state.modeHeaderId = _modeHeaderId;
  state.settingsConfiguration = _settingsConfiguration;
  state.configurationInUse = _configurationInUse;
  state.layoutSubscribed = _layoutSubscribed;
  state.serverConfigured = _serverConfigured;
  state.rayTracingActive = _rayTracingActive;
  state.startedByCommand = _startedByCommand;
  state.setUp = _setUp;
  state.currentLogDialog = CurrentLogDialog();
  state.logCallbackId = _logCallbackId;
  state.logDialogs = _logDialogs;
  return state;
}

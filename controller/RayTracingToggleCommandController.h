// The single controller that owns the ray-tracing state, the header looks and the log dialogs.
#pragma once

#include "CountedRef.h"
#include "KOREventSubscriber.h"
#include "KORVisRayTracingLog.h"
#include "LogDialogOwner.h"
#include "RayTracingHeaderId.h"
#include "RayTracingHeaderTable.h"

#include <map>
#include <mutex>

class KORCommandHeader;
class KORFrmWindow;
class KORMetaClass;
class KORSettingRepository;
class KORViewer;
class VisRayTracingLogDialog;

class RayTracingToggleCommandController : public KOREventSubscriber {
 public:
  // The process-wide controller, created on the first call (null when memory is exhausted).
  static RayTracingToggleCommandController* GetInstance();
  // Destroys the instance, whatever its count (the module's unload hook).
  static void DestroyInstance();

  ~RayTracingToggleCommandController() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  void SetUp();

  // Activation and deactivation.
  bool IsRayTracingActive() const;
#ifdef VRTTC_TEST_PROBES
  // Test builds only, reached through the object from outside the library: whether ray
  // tracing is active, and the ray-traced window.
  virtual bool ProbeRayTracing(KORFrmWindow** window) const;
#endif
  void ActivateRayTracing(KORFrmWindow* window, RayTracingHeaderId id);
  void DeactivateRayTracing(KORFrmWindow* window, RayTracingHeaderId id);

  // Log dialog hookup.
  bool IsLogDialogShownFor(KORFrmWindow* window);
  void ShowLogDialog(KORFrmWindow* window);
  void HideLogDialog();
  void OnLogDialogClosed();
  void OnLogDialogWindowDeleted(KORFrmWindow* window);
  void FollowLogDialogToWindow(KORFrmWindow* window);
  void RefreshLogHeaderIcon();

  // Header presentation.
  bool IsDistributedRenderingConfigured() const;
  KORCommandHeader* GetHeader(RayTracingHeaderId id) const;
  HeaderIconSet GetIconSet(RayTracingHeaderId id) const;
  void PresentHeader(RayTracingHeaderId id, HeaderPresentation requested);
  void PresentHeadersForWindow(KORFrmWindow* window);
  void RefreshHeaders();
  bool ReadRenderSettings(bool atSetUp);
  void SetHeaderCheckState(int state, RayTracingHeaderId id);
  void SyncHeaderCheckState(RayTracingHeaderId id);

  // Event handlers (host callback signature).
  void OnWindowDeactivated(const char* name, void* data, KORNotification* notification,
                           void* clientData, KORCallback id);
  void OnLayoutWindowDeleted(const char* name, void* data, KORNotification* notification,
                             void* clientData, KORCallback id);
  void OnSettingsModified(const char* name, void* data, KORNotification* notification,
                          void* clientData, KORCallback id);
  void OnRayTracingLog(const char* name, void* data, KORNotification* notification,
                       void* clientData, KORCallback id);

 private:
  RayTracingToggleCommandController();

  // Activation internals.
  bool SwitchViewer(KORFrmWindow* window, RayTracingHeaderId id, bool on);
  void ApplyRenderConfiguration(const RenderConfiguration& configuration, KORViewer* viewer);
  void SwitchPreviousViewerOff(KORViewer* viewer);
  // Whether a deactivation with a window switches ray tracing on again at once.
  bool ShouldSwitchOnAgain(KORFrmWindow* window, KORFrmWindow* previous, RayTracingHeaderId id,
                           bool distributedNoted) const;
  // Whether the headers show a distributed render: while one runs, what was applied when it
  // was switched on; otherwise the distributed flag in use.
  bool DistributedShown() const;

  // Walks over several headers, in the order given.
  void PresentHeaders(vrttc_headers::HeaderOrder order, HeaderPresentation requested);
  void SetHeaderCheckStates(int state, vrttc_headers::HeaderOrder order);
  void SyncHeaderCheckStates(vrttc_headers::HeaderOrder order);
  // Whether a header is left out of the check-state synchronisation after a request.
  using SyncExclusion = bool (*)(RayTracingHeaderId header, RayTracingHeaderId requester);
  // Synchronises every activation header but those the rule leaves out for the requester.
  void SyncHeaderCheckStatesExcept(RayTracingHeaderId requester, SyncExclusion excluded);
  // Checks the running pair (distributed, or the local pair in the order given), then the
  // main toggle.
  void CheckRunningHeaders(vrttc_headers::HeaderOrder localPair);
  // Unchecks the local pair in the order given, the main toggle, then the distributed pair.
  void UncheckActivationHeaders(vrttc_headers::HeaderOrder localPair);

  // Subscriptions.
  struct SettingsSubscription {
    KORSettingRepository* repository = nullptr;
    KORCallback id = 0;
  };
  void SubscribeRenderSettings();
  void UnsubscribeRenderSettings();
  void SubscribeFrameSettings();
  void UnsubscribeFrameSettings();
  // Obtains the named repository into `subscription` and, when it exists, subscribes to it.
  void SubscribeSettings(SettingsSubscription& subscription, const char* repositoryName);
  void SubscribeLayout();
  void UnsubscribeLayout();

  // Log dialogs.
  // How the dialogs reach the controller, through their own owner interface.
  class DialogOwner final : public LogDialogOwner {
   public:
    explicit DialogOwner(RayTracingToggleCommandController& controller) : _controller(controller) {}
    void OnLogDialogClosed() override { _controller.OnLogDialogClosed(); }
    void OnLogDialogWindowDeleted(KORFrmWindow* window) override {
      _controller.OnLogDialogWindowDeleted(window);
    }
    KORBaseUnknown* GetOwnerObject() override { return &_controller; }

   private:
    RayTracingToggleCommandController& _controller;
  };
  // The log header's check state goes from `from` to `to` (when it is `from`), then its icon
  // follows the current window's dialog.
  void TurnLogHeader(int from, int to);
  // Makes a dialog for the window, files it under the window and gives it this owner.
  VisRayTracingLogDialog* CreateLogDialogFor(KORFrmWindow* window);
  VisRayTracingLogDialog* CurrentLogDialog() const;
  void SetCurrentLogDialog(VisRayTracingLogDialog* dialog);

  // Members in declaration order.
  KORFrmWindow* _rayTracedWindow = nullptr;
  KORCallback _windowDeletedId = 0;
  KORCallback _accessChangedId = 0;
  KORCallback _windowDeactivatedId = 0;
  SettingsSubscription _renderSettings[5];
  SettingsSubscription _frameSettings;
  RayTracingHeaderId _modeHeaderId = RayTracingToggleHdr;
  RenderConfiguration _settingsConfiguration;
  RenderConfiguration _configurationInUse;
  bool _layoutSubscribed = false;
  bool _serverConfigured = false;
  bool _rayTracingActive = false;
  bool _startedByCommand = false;
  bool _setUp = false;
  // The distributed flag the running render was switched on with. Reading the settings may
  // mark distributed in use while a local render goes on; the headers follow this one.
  bool _distributedApplied = false;
  VisRayTracingLogDialog* _currentLogDialog = nullptr;
  KORCallback _logCallbackId = 0;
  // Each entry holds one reference to its dialog.
  std::map<KORFrmWindow*, CountedRef<VisRayTracingLogDialog>> _logDialogs;

  // Guards _currentLogDialog, the one member read from the renderer's thread.
  mutable std::mutex _currentLogDialogMutex;
  // The layout the two layout subscriptions were made on (weak: the host may close it).
  KORBaseUnknown_WR _subscribedLayout;
  // The window whose deletion is being handled: it must never be switched on again.
  KORFrmWindow* _windowBeingDeleted = nullptr;
  DialogOwner _dialogOwner{*this};
};

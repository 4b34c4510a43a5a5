// The single controller that owns the ray-tracing state, the header looks and the log dialogs.
#pragma once

#include "KOREventSubscriber.h"
#include "KORVisRayTracingLog.h"
#include "RayTracingHeaderId.h"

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
  // The instance if one exists, without creating it.
  static RayTracingToggleCommandController* PeekInstance();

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
  struct IconSet {
    const char* names[4];
  };
  IconSet GetIconSet(RayTracingHeaderId id) const;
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

  // Read-only views of the state, for tests and diagnostics.
  struct State {
    KORFrmWindow* rayTracedWindow;
    KORCallback windowDeletedId;
    KORCallback accessChangedId;
    KORCallback windowDeactivatedId;
    KORCallback renderSettingsIds[5];
    KORCallback frameSettingsId;
    RayTracingHeaderId modeHeaderId;
    RenderConfiguration settingsConfiguration;
    RenderConfiguration configurationInUse;
    bool layoutSubscribed;
    bool serverConfigured;
    bool rayTracingActive;
    bool startedByCommand;
    bool setUp;
    VisRayTracingLogDialog* currentLogDialog;
    KORCallback logCallbackId;
    std::map<KORFrmWindow*, VisRayTracingLogDialog*> logDialogs;
  };
  State GetState() const;

 private:
  RayTracingToggleCommandController();

  // Activation internals.
  bool SwitchViewer(KORFrmWindow* window, RayTracingHeaderId id, bool on);
  void ApplyRenderConfiguration(const RenderConfiguration& configuration, KORViewer* viewer);
  void SwitchPreviousViewerOff(KORViewer* viewer);
  // Whether a deactivation with a window switches ray tracing on again at once.
  bool ShouldSwitchOnAgain(KORFrmWindow* window, KORFrmWindow* previous, RayTracingHeaderId id,
                           bool distributedNoted) const;

  // Subscriptions.
  void SubscribeRenderSettings();
  void UnsubscribeRenderSettings();
  void SubscribeFrameSettings();
  void UnsubscribeFrameSettings();
  void SubscribeLayout();
  void UnsubscribeLayout();

  // Log dialogs.
  VisRayTracingLogDialog* CreateLogDialogFor(KORFrmWindow* window);
  VisRayTracingLogDialog* CurrentLogDialog() const;
  void SetCurrentLogDialog(VisRayTracingLogDialog* dialog);

  struct SettingsSubscription {
    KORSettingRepository* repository = nullptr;
    KORCallback id = 0;
  };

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
  VisRayTracingLogDialog* _currentLogDialog = nullptr;
  KORCallback _logCallbackId = 0;
  std::map<KORFrmWindow*, VisRayTracingLogDialog*> _logDialogs;

  // Guards _currentLogDialog, the one member read from the renderer's thread.
  mutable std::mutex _currentLogDialogMutex;
  // The layout the two layout subscriptions were made on (weak: the host may close it).
  KORBaseUnknown_WR _subscribedLayout;
  // The window whose deletion is being handled: it must never be switched on again.
  KORFrmWindow* _windowBeingDeleted = nullptr;
};

// The one door between Qt and the emulated host: user actions in, change notices out, loop driven.
#pragma once

#include "koremu/Changes.h"
#include "render/CameraControl.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <string>

class KORVidWidget;
class KORVidFraWindow;

namespace korgui {

// Lives on the GUI thread, which is the host's interactive thread. Every user action makes the
// call a script line makes, then one turn of the host loop, then brings the views up to date.
// Changes the module makes are noticed by the emulator and reach the views as signals, coalesced
// until the GUI thread is free (or at once, by Sync, after an action of ours).
class HostBridge : public QObject {
  Q_OBJECT

 public:
  explicit HostBridge(QObject* parent = nullptr);
  ~HostBridge() override;

  // The scripts' calls; false with `error` as korhost words it.
  bool Select(const std::string& header, std::string& error);
  bool Activate(const std::string& window, std::string& error);
  bool Delete(const std::string& window, std::string& error);
  bool NewWindow(const std::string& window, std::string& error);
  bool SetLayout(const std::string& layout, std::string& error);
  void AccessChanged();
  void SetHardware(int mode);
  void SetDistributed(bool distributed);
  void SetHostname(const std::string& hostname);
  void SetPort(unsigned int port);
  // A 3D window's view: the calls `camera`, `resize` and `open` make.
  bool View(const std::string& window, render::View view, std::string& error);
  // `camera WINDOW projection` with the projection the window does not have.
  bool ToggleProjection(const std::string& window, std::string& error);
  bool Orbit(const std::string& window, double degreesAround, double degreesUp, std::string& error);
  bool Pan(const std::string& window, double dx, double dy, std::string& error);
  bool Zoom(const std::string& window, double factor, std::string& error);
  bool Fit(const std::string& window, std::string& error);
  bool Resize(const std::string& window, int width, int height, std::string& error);
  // FILE as `open FILE` takes it, relative to `folder` and inside it.
  bool Open(const std::string& file, const std::string& folder, std::string& error);
  // A view moved behind the bridge's back (a script's line): the panes show it.
  void ViewMoved() { emit viewChanged(); }
  // The toolkit's user actions.
  void UserCheck(KORVidWidget* widget, bool checked);
  void UserSelectLine(KORVidWidget* widget, int line);
  void UserClose(KORVidFraWindow* window);

  // One turn of the host loop, then Sync: what a script does after each line.
  void AfterCall();
  // Emits now the signals of the changes noticed so far.
  void Sync();

 signals:
  void headerListChanged();
  void headersChanged();
  void windowsChanged();  // layouts, windows, currency, viewers
  void rendererChanged();
  void widgetTreeChanged();
  void widgetsChanged();
  // A render started, stopped or finished a pass: its image is ready to be shown. Renders run
  // on their own threads; this reaches the GUI thread queued, and the views read the image there.
  void renderChanged();
  // A window's camera, size or scene changed; no change notice says so.
  void viewChanged();
  // Emitted at once, on the GUI thread, while the widget is being destroyed: forget it.
  void widgetDestroyed(const void* widget);
  // An exception escaped from the host into a call of ours; the GUI goes on.
  void hostError(const QString& message);

 private:
  void OnChange(const koremu::Change& change);
  void ScheduleSync();
  void ScheduleLoop();
  void RunLoop();
  // Runs `call`, turning an exception that escapes it into hostError.
  template <typename Call>
  bool Guarded(const char* what, Call&& call);
  // Guarded, a turn, and the panes told.
  template <typename Call>
  bool ViewCall(const char* what, Call&& call);

  int _listener = 0;
  std::atomic<unsigned> _dirty{0};
  std::atomic<bool> _syncQueued{false};
  QTimer _loopTimer;
};

}  // namespace korgui

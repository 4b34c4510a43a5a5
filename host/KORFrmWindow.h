// Layouts and their windows.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

class KORViewer;

class KOR_HOST_API KORFrmWindow : public KORBaseUnknown {
 public:
  // Notifications a layout sends; their data is the window concerned.
  static const char* const WINDOW_DELETED;
  static const char* const WINDOW_DEACTIVATED;

  // The window's viewer (borrowed), or null for a window without one.
  virtual KORViewer* GetViewer() = 0;

 protected:
  KORFrmWindow();
  ~KORFrmWindow() override;
};

class KOR_HOST_API KORFrmLayout : public KORBaseUnknown {
 public:
  // Null when there is no current layout.
  static KORFrmLayout* GetCurrentLayout();
  // Null when no window is current.
  virtual KORFrmWindow* GetCurrentWindow() = 0;

 protected:
  KORFrmLayout();
  ~KORFrmLayout() override;
};

// A window's viewer and its graphic support.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

class KOR_HOST_API KORSupport : public KORBaseUnknown {
 protected:
  KORSupport();
  ~KORSupport() override;
};

class KOR_HOST_API KORViewer : public KORBaseUnknown {
 public:
  // Sets (on nonzero) or clears the view-mode bits `mode`.
  virtual void SetViewMode(unsigned int mode, int on) = 0;
  // Nonzero while the bits `mode` are set.
  virtual int ViewMode(unsigned int mode) const = 0;
  virtual KORSupport* GetSupport() = 0;

 protected:
  KORViewer();
  ~KORViewer() override;
};

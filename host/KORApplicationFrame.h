// The application frame and its notification dispatcher.
#pragma once

#include "KORBaseUnknown.h"
#include "KOREventSubscriber.h"
#include "KORHostExport.h"

class KOR_HOST_API KORApplicationFrame : public KORBaseUnknown {
 public:
  // Null when the frame does not exist.
  static KORApplicationFrame* GetFrame();
  // The publisher of frame-wide notifications such as access changes.
  virtual KORBaseUnknown* GetDispatcher() = 0;

 protected:
  KORApplicationFrame();
  ~KORApplicationFrame() override;
};

class KOR_HOST_API KORAfrAccessChangedNotification : public KORNotification {
 public:
  KORAfrAccessChangedNotification();
  ~KORAfrAccessChangedNotification() override;
  // The notification name under which the dispatcher sends access changes.
  static const char* ClassName();
};

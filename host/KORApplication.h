// The host application object: time-outs on the interactive thread.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

class KORCommand;

typedef void (*KORTimeOutCallback)(KORCommand* command, void* clientData);

class KOR_HOST_API KORApplication : public KORBaseUnknown {
 public:
  // Null when the host has no application object.
  static KORApplication* MainApplication();

  // `callback` runs once, `delay` milliseconds from now, on the interactive thread.
  // Safe to call from any thread.
  virtual void AddTimeOut(int delay, KORCommand* command, void* clientData,
                          KORTimeOutCallback callback) = 0;
  // Removes the pending time-outs registered with this delay and command. Any thread.
  virtual void RemoveTimeOut(int delay, KORCommand* command) = 0;

 protected:
  KORApplication();
  ~KORApplication() override;
};

// Host commands: short-lived objects that the host destroys after RequestDelayedDestruction.
#pragma once

#include "KOREventSubscriber.h"
#include "KORHostExport.h"
#include "KORString.h"

enum KORCommandMode {
  KORCmdModeExclusive = 0,
  KORCmdModeUndoable = 1,
  KORCmdModeDialog = 2,
  KORCmdModeShared = 3
};

class KOR_HOST_API KORCommand : public KOREventSubscriber {
 public:
  KORCommand(const KORString& name, int mode = KORCmdModeExclusive);
  // A command with a parent command (null for none).
  KORCommand(KORCommand* parent, const KORString& name);
  ~KORCommand() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  const KORString& GetName() const;
  int GetMode() const;
  KORCommand* GetParent() const;

  // At the next turn of the host's loop the host releases the reference through which the
  // command is owned. Requesting it twice before that turn has no further effect.
  void RequestDelayedDestruction();
  // Calls `method` on this command when `publisher` sends `notificationName`.
  void AddAnalyseNotificationCB(KORBaseUnknown* publisher, const char* notificationName,
                                KORSubscriberMethod method, void* clientData);

 private:
  struct Data;
  Data* _data;
};

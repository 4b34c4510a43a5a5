// What a log dialog tells the object that owns it: the dialog's own interface, so that it needs nothing of its owner's.
#pragma once

class KORBaseUnknown;
class KORFrmWindow;

class LogDialogOwner {
 public:
  // The user closed the dialog, which hid itself first.
  virtual void OnLogDialogClosed() = 0;
  // The window the dialog's layout reported deleted (not necessarily the dialog's own).
  virtual void OnLogDialogWindowDeleted(KORFrmWindow* window) = 0;
  // The owner as a host object: the dialog keeps a weak reference to it to learn whether it
  // still exists.
  virtual KORBaseUnknown* GetOwnerObject() = 0;

 protected:
  ~LogDialogOwner() = default;
};

// Notifications and the host's callback mechanism.
//
// A publisher is any host object. AddCallback returns an id that is never 0; removing an
// id the publisher does not hold does nothing. A destroyed subscriber's (or publisher's)
// registrations are dropped. A dispatch holds a reference to each subscriber while it calls
// it; a registration removed during a dispatch is not called after its removal, and one
// added during a dispatch is first called by the next notification.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

class KORMetaClass;

class KOR_HOST_API KORNotification : public KORBaseUnknown {
 public:
  KORNotification();
  ~KORNotification() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();
};

typedef int KORCallback;  // a registration id; 0 means none

class KOREventSubscriber;

// Callback signature: notification name, data (the sender: window, repository...),
// notification object, client data, registration id.
typedef void (KOREventSubscriber::*KORSubscriberMethod)(const char* notificationName, void* data,
                                                        KORNotification* notification,
                                                        void* clientData, KORCallback id);

class KOR_HOST_API KOREventSubscriber : public KORBaseUnknown {
 public:
  KOREventSubscriber();
  ~KOREventSubscriber() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  static KORCallback AddCallback(KOREventSubscriber* subscriber, KORBaseUnknown* publisher,
                                 const char* notificationName, KORSubscriberMethod method,
                                 void* clientData);
  static void RemoveCallback(KOREventSubscriber* subscriber, KORBaseUnknown* publisher,
                             KORCallback id);
};

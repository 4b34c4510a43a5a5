// Callback registrations: publishing to them, and dropping those of a publisher or subscriber.
#pragma once

#include <functional>

class KORBaseUnknown;
class KOREventSubscriber;
class KORNotification;

namespace koremu::detail {

// Calls every registration of `publisher` for `notification` (see KOREventSubscriber.h for the
// rules a dispatch keeps). `data` is handed to the callbacks as the sender.
void Publish(KORBaseUnknown* publisher, const char* notification, void* data,
             KORNotification* notificationObject);
// Drops every registration made on `publisher` (called when a publisher goes away).
void DropPublisher(KORBaseUnknown* publisher);
// Registrations currently held by `publisher`.
int RegistrationCount(const KORBaseUnknown* publisher);

// Drops every log-manager registration of `subscriber` and returns once none of their calls is
// still running on another thread (called by the event subscriber's destructor).
void DropLogSubscriber(KOREventSubscriber* subscriber);

}  // namespace koremu::detail

namespace koremu::core {

void DropSubscriber(const KOREventSubscriber* subscriber);
// Drops the registrations whose subscriber satisfies `match` (the subscribers are alive).
void DropSubscribersIf(const std::function<bool(const KOREventSubscriber*)>& match);

}  // namespace koremu::core

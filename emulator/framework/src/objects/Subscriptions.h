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


}  // namespace koremu::detail

namespace koremu::core {

void DropSubscriber(const KOREventSubscriber* subscriber);
// Drops the registrations whose subscriber satisfies `match` (the subscribers are alive).
void DropSubscribersIf(const std::function<bool(const KOREventSubscriber*)>& match);

// The renderer's log manager keeps registrations of its own, in the rendering room above: it
// installs here what drops those of a subscriber being destroyed, returning once none of their
// calls is still running on another thread.
using LogSubscriberDropper = void (*)(KOREventSubscriber* subscriber);
void InstallLogSubscriberDropper(LogSubscriberDropper dropper);

}  // namespace koremu::core

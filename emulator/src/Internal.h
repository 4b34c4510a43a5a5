// Shared internals of the emulator: the seams between its object model and its host world.
#pragma once

#include <string>

class KORBaseUnknown;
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

// Names the journal uses for host objects: repositories, layouts, windows, "dispatcher".
// Objects without a name are journalled by IsA().
void SetObjectName(const KORBaseUnknown* object, const std::string& name);
void ForgetObjectName(const KORBaseUnknown* object);
std::string ObjectName(const KORBaseUnknown* object);

// Drops every log-manager registration of `subscriber` and returns once none of their calls is
// still running on another thread (called by the event subscriber's destructor).
void DropLogSubscriber(class KOREventSubscriber* subscriber);

// Resets the host world (frame, dispatcher, layouts, windows, viewers, repositories, renderer
// settings, log manager registrations); called by koremu::ResetHost.
void ResetWorld();

}  // namespace koremu::detail

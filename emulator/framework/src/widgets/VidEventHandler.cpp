// Event handlers bound through weak references, and the firing of a widget's events.
#include "objects/Lifetime.h"
#include "widgets/Vid.h"

KORSYPEventHandler::KORSYPEventHandler(KORBaseUnknown* target, KORSYPMethod method)
    : _target(target), _method(method) {}

KORSYPEventHandler::~KORSYPEventHandler() = default;

void KORSYPEventHandler::Invoke(KORVidWidget* sender, KORBaseUnknown* eventArgs) {
  KORBaseUnknown* target = _target.Get();
  // A target that is gone, or whose last Release is destroying it now, is called no more.
  if (!target || !_method || koremu::core::IsBeingReleased(target)) return;
  koremu::vid::Hold hold(target);
  (target->*_method)(sender, eventArgs);
}

namespace koremu::vid {

void Fire(KORVidWidget* sender, const char* eventName) {
  if (!sender || !eventName) return;
  // The handlers of this moment, each held: a handler may destroy the widget or its command.
  std::vector<KORSYPEventHandler*> handlers;
  for (const auto& [event, handler] : KORVidWidgetAccess::Of(sender).handlers) {
    if (event == eventName) {
      handler->AddRef();
      handlers.push_back(handler);
    }
  }
  Hold holdSender(sender);
  for (KORSYPEventHandler* handler : handlers) handler->Invoke(sender, nullptr);
  for (KORSYPEventHandler* handler : handlers) handler->Release();
}

}  // namespace koremu::vid

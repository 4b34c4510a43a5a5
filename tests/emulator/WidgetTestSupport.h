// Helpers for the widget toolkit tests: a parent command and a target that records its events.
#pragma once

#include "KORCommand.h"
#include "KORVidControls.h"

#include <functional>
#include <string>
#include <vector>

namespace vrttc_test {

// A command to parent widgets, made on the host allocator and held once by the test.
class WidgetOwner : public KORCommand {
 public:
  static WidgetOwner* Make() {
    auto* owner = new WidgetOwner;
    owner->AddRef();
    return owner;
  }
  WidgetOwner() : KORCommand("WidgetOwner") {}

  // Bound to a tool window's close notification.
  void OnClose(const char* notification, void* data, KORNotification*, void*, KORCallback) {
    closes.emplace_back(notification);
    closeData = data;
  }
  std::vector<std::string> closes;
  void* closeData = nullptr;
};

// A handler target: records each call with the event it was bound for.
class EventTarget : public KORBaseUnknown {
 public:
  static EventTarget* Make(std::vector<std::string>* log) {
    auto* target = new EventTarget;
    target->log = log;
    target->AddRef();
    return target;
  }
  void OnCheckStateChanged(KORVidWidget* sender, KORBaseUnknown*) { Record("CheckStateChanged", sender); }
  void OnClick(KORVidWidget* sender, KORBaseUnknown*) { Record("Click", sender); }
  void OnComboSelect(KORVidWidget* sender, KORBaseUnknown*) { Record("ComboSelect", sender); }

  // Binds `method` for `event` on `widget`; the widget keeps the handler.
  void Bind(KORVidWidget* widget, const char* event, void (EventTarget::*method)(KORVidWidget*, KORBaseUnknown*)) {
    auto* handler = new KORSYPEventHandler(this, static_cast<KORSYPMethod>(method));
    handler->AddRef();
    widget->AddHandler(event, handler);
    handler->Release();
  }

  std::vector<std::string>* log = nullptr;
  std::function<void()> during;  // run inside each call
  unsigned long countDuringCall = 0;

 private:
  void Record(const char* event, KORVidWidget* sender) {
    if (log) log->push_back(std::string(event) + " " + sender->GetWidgetName().ConvertToChar());
    countDuringCall = GetRefCount();
    if (during) during();
  }
};

}  // namespace vrttc_test

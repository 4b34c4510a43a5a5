// A subscriber for the emulator tests: records what each host notification handed it.
#pragma once

#include "KOREventSubscriber.h"
#include "KORFrmWindow.h"
#include "koremu/Frame.h"

#include <string>
#include <vector>

namespace vrttc_test {

class Recorder : public KOREventSubscriber {
 public:
  struct Event {
    std::string notification;
    void* data;
    KORNotification* object;
    void* publisher;  // passed as client data by Subscribe
    KORCallback id;
    std::string currentWindow;  // the host's current window while the handler ran
  };

  // Created on the host allocator and held once, as a host object would be.
  static Recorder* Make() {
    auto* recorder = new Recorder;
    recorder->AddRef();
    return recorder;
  }

  KORCallback Subscribe(KORBaseUnknown* publisher, const char* notification) {
    return AddCallback(this, publisher, notification, static_cast<KORSubscriberMethod>(&Recorder::On),
                       publisher);
  }

  void On(const char* notification, void* data, KORNotification* object, void* clientData,
          KORCallback id) {
    KORFrmLayout* layout = KORFrmLayout::GetCurrentLayout();
    KORFrmWindow* current = layout ? layout->GetCurrentWindow() : nullptr;
    events.push_back({notification, data, object, clientData, id, koremu::WindowName(current)});
  }

  std::vector<Event> events;
};

// Releases the test's reference at the end of a scope.
struct Held {
  explicit Held(Recorder* r) : recorder(r) {}
  ~Held() { recorder->Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  Recorder* operator->() const { return recorder; }
  Recorder* recorder;
};

}  // namespace vrttc_test

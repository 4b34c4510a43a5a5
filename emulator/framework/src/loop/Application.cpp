// The host application object: time-outs go to the host's loop.
#include "objects/HostAllocation.h"
#include "loop/TimeOuts.h"
#include "loop/Application.h"
#include "KORApplication.h"
#include "koremu/Host.h"

#include <atomic>

namespace {

class EmuApplication final : public KORApplication {
 public:
  void AddTimeOut(int delay, KORCommand* command, void* clientData,
                  KORTimeOutCallback callback) override {
    koremu::core::AddTimeOut(delay, command, clientData, callback);
  }
  void RemoveTimeOut(int delay, KORCommand* command) override {
    koremu::core::RemoveTimeOut(delay, command);
  }
};

std::atomic<bool> applicationExists{true};

// Made once and kept for the process: modules may reach it from any thread, also at exit.
EmuApplication* TheApplication() {
  static EmuApplication* const application = [] {
    koremu::core::InternalAllocation internal;
    return new EmuApplication;
  }();
  return application;
}

}  // namespace

KORApplication::KORApplication() = default;
KORApplication::~KORApplication() = default;

KORApplication* KORApplication::MainApplication() {
  return applicationExists.load() ? TheApplication() : nullptr;
}

namespace koremu {

void SetApplicationExists(bool exists) { applicationExists.store(exists); }

namespace core {

void ResetApplication() {
  TheApplication();  // made before any test counts live objects
  applicationExists.store(true);
}

}  // namespace core
}  // namespace koremu

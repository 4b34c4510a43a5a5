// The renderer settings kept in "NuvelarPreciseRepository": the module's setters and the user's edits.
#include "world/World.h"

#include "KORManageNuvelarRepository.h"
#include "koremu/Journal.h"
#include "koremu/Renderer.h"
#include "loop/ChangeNotices.h"

#include <mutex>
#include <string>

namespace koremu::world {

namespace {

// Guarded so that a getter is safe from any thread; notifications go out after the lock.
struct Store {
  std::mutex mutex;
  RendererView values;
};

Store& TheStore() {
  static auto* store = new Store;  // never destroyed: no teardown order at exit
  return *store;
}

template <typename Edit>
void Change(Edit edit) {
  {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    edit(store.values);
  }
  notices::Notify(ChangeKind::Renderer);
  if (KORSettingRepository* repository = Repository("NuvelarPreciseRepository"))
    NotifyModified(repository);
}

// One setting, read under the lock: the getters are called often, and the host name may be long.
template <typename Read>
auto ReadSetting(Read read) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return read(store.values);
}

}  // namespace

void ResetRendererSettings() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.values = RendererView{};
}

}  // namespace koremu::world

using koremu::RendererView;

KORManageNuvelarRepository::eHardwareMode KORManageNuvelarRepository::KORGetHardwareMode() {
  return koremu::world::ReadSetting([](const RendererView& v) { return v.hardware; }) ? GPU : CPU;
}

void KORManageNuvelarRepository::KORSetHardwareMode(eHardwareMode mode) {
  const int value = mode == GPU ? 1 : 0;
  koremu::Journal([&] { return "KORSetHardwareMode " + std::to_string(value); });
  koremu::world::Change([value](RendererView& values) { values.hardware = value; });
}

unsigned char KORManageNuvelarRepository::KORGetDistributedRendering() {
  return koremu::world::ReadSetting([](const RendererView& v) { return v.distributed; }) ? 1 : 0;
}

void KORManageNuvelarRepository::KORSetDistributedRendering(unsigned char distributed) {
  koremu::Journal([&] { return "KORSetDistributedRendering " + std::to_string(distributed); });
  koremu::world::Change([distributed](RendererView& values) { values.distributed = distributed != 0; });
}

KORUnicodeString KORManageNuvelarRepository::KORGetHostnameValue() {
  return koremu::world::ReadSetting([](const RendererView& v) { return KORUnicodeString(v.hostname.c_str()); });
}

unsigned int KORManageNuvelarRepository::KORGetPortValue() {
  return koremu::world::ReadSetting([](const RendererView& v) { return v.port; });
}

namespace koremu {

void UserSetHardwareMode(int mode) {
  // The setting has two values; anything but CPU (0) selects the GPU.
  world::Change([mode](RendererView& values) { values.hardware = mode != 0 ? 1 : 0; });
}

void UserSetDistributed(bool distributed) {
  world::Change([distributed](RendererView& values) { values.distributed = distributed; });
}

void UserSetHostname(const std::string& hostname) {
  world::Change([&hostname](RendererView& values) { values.hostname = hostname; });
}

void UserSetPort(unsigned int port) {
  world::Change([port](RendererView& values) { values.port = port; });
}

RendererView DescribeRenderer() {
  world::Store& store = world::TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  return store.values;
}

}  // namespace koremu

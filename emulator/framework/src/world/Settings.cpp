// Emulated settings repositories: one per known name, each notifying its modifications.
#include "objects/HostAllocation.h"
#include "objects/Subscriptions.h"
#include "objects/ObjectNames.h"
#include "world/World.h"

#include "koremu/Renderer.h"

#include <vector>

// Hands out one shared repository object per name from a fixed list, made on first request and
// reused afterwards. Repository searches the objects made so far before it checks the name against
// the list. The vector holds one counted reference to each object until ResetRepositories drops
// it. Modifications are announced by publishing on the repository itself; no setting values are
// stored here.
const char* const KORSettingRepository::Repository_Modified = "Repository_Modified";

KORSettingRepository::KORSettingRepository() = default;
KORSettingRepository::~KORSettingRepository() = default;

namespace koremu::world {

namespace {

// The repositories this host has; any other name yields none.
const char* const kKnownNames[] = {"NuvelarPreciseRepository", "KORVisRayTracing",
                                   "PictoriaSettings",         "RenderingLiveSettings",
                                   "RenderingBatchSettings",   "FrameGeneral"};

class EmuRepository final : public KORSettingRepository {
 public:
  explicit EmuRepository(const std::string& name) : _name(name) {
    detail::SetObjectName(this, name);
  }
  const KORString& GetName() const override { return _name; }

 private:
  KORString _name;
};

std::vector<EmuRepository*>& Repositories() {  // counted, in creation order
  static auto* repositories = new std::vector<EmuRepository*>;  // never destroyed
  return *repositories;
}

bool Known(const std::string& name) {
  for (const char* known : kKnownNames)
    if (name == known) return true;
  return false;
}

}  // namespace

// Never creates: a known name that nobody has requested yet gives null as well.
KORSettingRepository* ExistingRepository(const std::string& name) {
  for (EmuRepository* repository : Repositories())
    if (name == repository->GetName().ConvertToChar()) return repository;
  return nullptr;
}

// No reference is added for the caller; the vector's own keeps the object alive until the reset.
KORSettingRepository* Repository(const std::string& name) {
  if (KORSettingRepository* existing = ExistingRepository(name)) return existing;
  if (!Known(name)) return nullptr;
  EmuRepository* repository;
  {
    core::InternalAllocation internal;
    repository = new EmuRepository(name);
  }
  if (!repository) return nullptr;  // memory exhausted: made on a later call
  repository->AddRef();
  Repositories().push_back(repository);
  return repository;
}

void NotifyModified(KORSettingRepository* repository) {
  detail::Publish(repository, KORSettingRepository::Repository_Modified, repository, nullptr);
}

// Objects already made are kept. A failed allocation is passed over, leaving that name to a later
// request.
void MakeRepositories() {
  for (const char* name : kKnownNames) Repository(name);
}

void ResetRepositories() {
  std::vector<EmuRepository*> repositories;
  // Emptying the shared list before the first Release means code reached from a destructor finds
  // no half-released entries.
  repositories.swap(Repositories());
  for (EmuRepository* repository : repositories) repository->Release();
}

}  // namespace koremu::world

// The last three arguments are ignored. Null text is replaced because a std::string cannot be
// built from a null pointer.
KORSettingRepository* KORSettingRepository::GetRepository(const KORString& name, int, int, void*) {
  const char* text = name.ConvertToChar();
  return koremu::world::Repository(text ? text : "");
}

namespace koremu {

// May create the repository as a side effect; false means the name is unknown or memory ran out.
bool ModifyRepository(const std::string& name) {
  KORSettingRepository* repository = world::Repository(name);
  if (!repository) return false;
  world::NotifyModified(repository);
  return true;
}

}  // namespace koremu

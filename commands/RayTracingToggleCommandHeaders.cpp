// The header classes' shared behaviour: the counted controller, its argument, copy and meta-class.
#include "RayTracingToggleCommandHeaders.h"

#include "KORMetaClass.h"
#include "RayTracingToggleCommandController.h"

// Builds the header objects through which a started command finds its controller. Construction and
// copying both take a counted reference, then put the controller in the header's argument list
// under "Controller", where the command constructors look it up. The type queries all go through
// one lazily created meta-class per identifier.
template <RayTracingHeaderId Id>
RayTracingCommandHeaderFor<Id>::RayTracingCommandHeaderFor(
    const KORString& headerName, const KORString& moduleName, const KORString& commandClass,
    RayTracingToggleCommandController* controller)
    : KORCommandHeader(headerName, moduleName, commandClass, nullptr, 1),
      _controller(CountedRef<RayTracingToggleCommandController>::Retain(controller)) {
  PublishController();
}

template <RayTracingHeaderId Id>
RayTracingCommandHeaderFor<Id>::RayTracingCommandHeaderFor(const RayTracingCommandHeaderFor& other)
    : KORCommandHeader(other), _controller(other._controller) {
  PublishController();
}

template <RayTracingHeaderId Id>
RayTracingCommandHeaderFor<Id>::~RayTracingCommandHeaderFor() = default;

template <RayTracingHeaderId Id>
void RayTracingCommandHeaderFor<Id>::PublishController() {
  // Adopt takes over the reference GetArgs hands back, so it is dropped on return; without an
  // argument list nothing is published.
  const auto args = CountedRef<KORAfrCommandHeaderArgs>::Adopt(GetArgs());
  if (!args) return;
  // A null controller is still published as an entry holding no object, which ReadController takes
  // as no controller.
  args->Set("Controller", KORBaseUnknown_var(_controller.Get()), 0);
}

template <RayTracingHeaderId Id>
KORMetaClass* RayTracingCommandHeaderFor<Id>::MetaObject() {
  // Each instantiation has its own static, and a failed retrieval leaves it null, so the next call
  // tries again.
  static KORMetaClass* meta = nullptr;
  if (!meta) {
    meta = fct_RetrieveMetaObject(kClassName, Implementation,
                                  KORCommandHeader::MetaObject(), "KORNull",
                                  "VisualizationCommands", sizeof(RayTracingCommandHeaderFor));
  }
  return meta;
}

template <RayTracingHeaderId Id>
KORMetaClass* RayTracingCommandHeaderFor<Id>::GetMetaObject() const {
  return MetaObject();
}

template <RayTracingHeaderId Id>
const char* RayTracingCommandHeaderFor<Id>::IsA() const {
  KORMetaClass* meta = MetaObject();
  // Still gives the right name when no meta-class could be had, whereas IsAKindOf then answers 0.
  return meta ? meta->GetClassName() : kClassName;
}

template <RayTracingHeaderId Id>
int RayTracingCommandHeaderFor<Id>::IsAKindOf(const char* className) const {
  KORMetaClass* meta = MetaObject();
  return meta ? meta->IsAKindOf(className) : 0;
}

template <RayTracingHeaderId Id>
KORCommandHeader* RayTracingCommandHeaderFor<Id>::Clone() {
  return new RayTracingCommandHeaderFor(*this);
}

template <RayTracingHeaderId Id>
const char* RayTracingCommandHeaderFor<Id>::GetFrameworkName() const {
  return "VisualizationCommands";
}

// The member bodies are visible only here, so an identifier without its line below would fail to
// link where its header is used.
template class RayTracingCommandHeaderFor<RayTracingToggleHdr>;
template class RayTracingCommandHeaderFor<DistributedNuvelarToggle>;
template class RayTracingCommandHeaderFor<LocalNuvelarToggle>;
template class RayTracingCommandHeaderFor<DistributedNuvelarToggleView>;
template class RayTracingCommandHeaderFor<LocalNuvelarToggleView>;
template class RayTracingCommandHeaderFor<NuvelarRenderingLog>;

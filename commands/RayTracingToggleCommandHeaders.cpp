// The header classes' shared behaviour: the counted controller, its argument, copy and meta-class.
#include "RayTracingToggleCommandHeaders.h"

#include "KORMetaClass.h"
#include "RayTracingToggleCommandController.h"

template <class Derived>
RayTracingCommandHeaderT<Derived>::RayTracingCommandHeaderT(
    const KORString& headerName, const KORString& moduleName, const KORString& commandClass,
    RayTracingToggleCommandController* controller)
    : KORCommandHeader(headerName, moduleName, commandClass, nullptr, 1),
      _controller(CountedRef<RayTracingToggleCommandController>::Retain(controller)) {
  PublishController();
}

template <class Derived>
RayTracingCommandHeaderT<Derived>::RayTracingCommandHeaderT(const RayTracingCommandHeaderT& other)
    : KORCommandHeader(other), _controller(other._controller) {
  PublishController();
}

template <class Derived>
RayTracingCommandHeaderT<Derived>::~RayTracingCommandHeaderT() = default;

template <class Derived>
void RayTracingCommandHeaderT<Derived>::PublishController() {
  const auto args = CountedRef<KORAfrCommandHeaderArgs>::Adopt(GetArgs());
  if (!args) return;
  args->Set("Controller", KORBaseUnknown_var(_controller.Get()), 0);
}

template <class Derived>
KORMetaClass* RayTracingCommandHeaderT<Derived>::MetaObject() {
  static KORMetaClass* meta = nullptr;
  if (!meta) {
    meta = fct_RetrieveMetaObject(Derived::kClassName, Implementation,
                                  KORCommandHeader::MetaObject(), "KORNull",
                                  "VisualizationCommands", sizeof(Derived));
  }
  return meta;
}

template <class Derived>
KORMetaClass* RayTracingCommandHeaderT<Derived>::GetMetaObject() const {
  return MetaObject();
}

template <class Derived>
const char* RayTracingCommandHeaderT<Derived>::IsA() const {
  KORMetaClass* meta = MetaObject();
  return meta ? meta->GetClassName() : Derived::kClassName;
}

template <class Derived>
int RayTracingCommandHeaderT<Derived>::IsAKindOf(const char* className) const {
  KORMetaClass* meta = MetaObject();
  return meta ? meta->IsAKindOf(className) : 0;
}

template <class Derived>
KORCommandHeader* RayTracingCommandHeaderT<Derived>::Clone() {
  return new Derived(static_cast<const Derived&>(*this));
}

template <class Derived>
const char* RayTracingCommandHeaderT<Derived>::GetFrameworkName() const {
  return "VisualizationCommands";
}

template class RayTracingCommandHeaderT<RayTracingToggleCommandHeader>;
template class RayTracingCommandHeaderT<DistributedRayTracingToggleCommandHeader>;
template class RayTracingCommandHeaderT<LocalRayTracingToggleCommandHeader>;
template class RayTracingCommandHeaderT<DNuvelarRayTracingToggleCommandHeader>;
template class RayTracingCommandHeaderT<SharedRayTracingToggleCommandHeader>;
template class RayTracingCommandHeaderT<NuvelarRenderingLogDialogCommandHeader>;

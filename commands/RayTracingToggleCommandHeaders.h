// The six command-header classes: each holds a counted controller and publishes it under "Controller".
#pragma once

#include "CountedRef.h"
#include "KORCommandHeader.h"
#include "RayTracingHeaderId.h"
#include "RayTracingHeaderTable.h"

class KORMetaClass;
class RayTracingToggleCommandController;

// The header class of identifier `Id`: its class name, and so its own meta-class, is its row's
// of the header table. The header name and the command class are the add-in's to give.
template <RayTracingHeaderId Id>
class RayTracingCommandHeaderFor final : public KORCommandHeader {
 public:
  static constexpr RayTracingHeaderId kHeaderId = Id;
  static constexpr const char* kClassName = vrttc_headers::FactsOf(Id).headerClass;
  static_assert(kClassName != nullptr, "a header class for an identifier with a header");

  // `controller` may be null; otherwise the header holds one reference on it.
  RayTracingCommandHeaderFor(const KORString& headerName, const KORString& moduleName,
                             const KORString& commandClass,
                             RayTracingToggleCommandController* controller);
  ~RayTracingCommandHeaderFor() override;

  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  // A header of the same class holding its own reference on the same controller.
  KORCommandHeader* Clone() override;
  const char* GetFrameworkName() const override;

 private:
  RayTracingCommandHeaderFor(const RayTracingCommandHeaderFor& other);
  void PublishController();

  CountedRef<RayTracingToggleCommandController> _controller;
};

using RayTracingToggleCommandHeader = RayTracingCommandHeaderFor<RayTracingToggleHdr>;
using DistributedRayTracingToggleCommandHeader = RayTracingCommandHeaderFor<DistributedNuvelarToggle>;
using LocalRayTracingToggleCommandHeader = RayTracingCommandHeaderFor<LocalNuvelarToggle>;
using DNuvelarRayTracingToggleCommandHeader = RayTracingCommandHeaderFor<DistributedNuvelarToggleView>;
using SharedRayTracingToggleCommandHeader = RayTracingCommandHeaderFor<LocalNuvelarToggleView>;
using NuvelarRenderingLogDialogCommandHeader = RayTracingCommandHeaderFor<NuvelarRenderingLog>;

// Defined once, in the headers' translation unit.
extern template class RayTracingCommandHeaderFor<RayTracingToggleHdr>;
extern template class RayTracingCommandHeaderFor<DistributedNuvelarToggle>;
extern template class RayTracingCommandHeaderFor<LocalNuvelarToggle>;
extern template class RayTracingCommandHeaderFor<DistributedNuvelarToggleView>;
extern template class RayTracingCommandHeaderFor<LocalNuvelarToggleView>;
extern template class RayTracingCommandHeaderFor<NuvelarRenderingLog>;

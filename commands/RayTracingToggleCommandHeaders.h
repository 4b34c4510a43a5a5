// The six command-header classes: each holds a counted controller and publishes it under "Controller".
#pragma once

#include "CountedRef.h"
#include "KORCommandHeader.h"
#include "RayTracingHeaderId.h"

class KORMetaClass;
class RayTracingToggleCommandController;

// What all six classes share; `Derived` supplies the class name (kClassName) and so its own
// meta-class, and the identifier of the header it is (kHeaderId, whose facts stand in the
// header table).
template <class Derived>
class RayTracingCommandHeaderT : public KORCommandHeader {
 public:
  // `controller` may be null; otherwise the header holds one reference on it.
  RayTracingCommandHeaderT(const KORString& headerName, const KORString& moduleName,
                           const KORString& commandClass,
                           RayTracingToggleCommandController* controller);
  ~RayTracingCommandHeaderT() override;

  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  // A header of the same class holding its own reference on the same controller.
  KORCommandHeader* Clone() override;
  const char* GetFrameworkName() const override;

 protected:
  RayTracingCommandHeaderT(const RayTracingCommandHeaderT& other);

 private:
  void PublishController();

  CountedRef<RayTracingToggleCommandController> _controller;
};

class RayTracingToggleCommandHeader final
    : public RayTracingCommandHeaderT<RayTracingToggleCommandHeader> {
 public:
  static constexpr const char* kClassName = "RayTracingToggleCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = RayTracingToggleHdr;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

class DistributedRayTracingToggleCommandHeader final
    : public RayTracingCommandHeaderT<DistributedRayTracingToggleCommandHeader> {
 public:
  static constexpr const char* kClassName = "DistributedRayTracingToggleCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = DistributedNuvelarToggle;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

class LocalRayTracingToggleCommandHeader final
    : public RayTracingCommandHeaderT<LocalRayTracingToggleCommandHeader> {
 public:
  static constexpr const char* kClassName = "LocalRayTracingToggleCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = LocalNuvelarToggle;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

class DNuvelarRayTracingToggleCommandHeader final
    : public RayTracingCommandHeaderT<DNuvelarRayTracingToggleCommandHeader> {
 public:
  static constexpr const char* kClassName = "DNuvelarRayTracingToggleCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = DistributedNuvelarToggleView;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

class SharedRayTracingToggleCommandHeader final
    : public RayTracingCommandHeaderT<SharedRayTracingToggleCommandHeader> {
 public:
  static constexpr const char* kClassName = "SharedRayTracingToggleCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = LocalNuvelarToggleView;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

class NuvelarRenderingLogDialogCommandHeader final
    : public RayTracingCommandHeaderT<NuvelarRenderingLogDialogCommandHeader> {
 public:
  static constexpr const char* kClassName = "NuvelarRenderingLogDialogCommandHeader";
  static constexpr RayTracingHeaderId kHeaderId = NuvelarRenderingLog;
  using RayTracingCommandHeaderT::RayTracingCommandHeaderT;
};

// Defined once, in the headers' translation unit.
extern template class RayTracingCommandHeaderT<RayTracingToggleCommandHeader>;
extern template class RayTracingCommandHeaderT<DistributedRayTracingToggleCommandHeader>;
extern template class RayTracingCommandHeaderT<LocalRayTracingToggleCommandHeader>;
extern template class RayTracingCommandHeaderT<DNuvelarRayTracingToggleCommandHeader>;
extern template class RayTracingCommandHeaderT<SharedRayTracingToggleCommandHeader>;
extern template class RayTracingCommandHeaderT<NuvelarRenderingLogDialogCommandHeader>;

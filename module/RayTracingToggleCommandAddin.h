// The module's add-in to the general workshop: creates the command headers and sets the controller up.
#pragma once

#include "KORBaseUnknown.h"

class KORMetaClass;

class RayTracingToggleCommandAddin : public KORBaseUnknown {
 public:
  RayTracingToggleCommandAddin();
  ~RayTracingToggleCommandAddin() override;
  KORMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static KORMetaClass* MetaObject();

  // Creates the headers (the optional groups as the environment said at the first call).
  void CreateCommands();
  // The add-in contributes no toolbar.
  KORBaseUnknown* CreateToolbars();
};

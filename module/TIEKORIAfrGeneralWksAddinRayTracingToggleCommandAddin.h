// The tie through which the host holds the add-in as its general-workshop add-in interface.
#pragma once

#include "KORIAfrGeneralWksAddin.h"
#include "ModuleExport.h"

class KORMetaClass;

class TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin : public KORIAfrGeneralWksAddin {
 public:
  TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin();
  ~TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin() override;

  int QueryInterface(const IID& iid, void** object) override;
  unsigned long AddRef() override;
  unsigned long Release() override;
  KORMetaClass* GetMetaObject() const override;
  KORBaseUnknown* GetImpl(int flag = 0) override;

  void CreateCommands() override;
  KORBaseUnknown* CreateToolbars() override;

  // The tie's interface meta-class, made on first use and kept while the library is loaded.
  VRTTC_EXPORT static KORMetaClass* MetaObject();

  // Binds a new tie through the host's tie support (the exported creation function).
  static KORBaseUnknown* Create(KORBaseUnknown* object, void* context);

 private:
  class RayTracingToggleCommandAddin* Addin();

  // The three words the host's tie support fills.
  KORBaseUnknown* _implementation = nullptr;
  unsigned long _tieCount = 0;
  void* _contextWord = nullptr;
};

// The general workshop's add-in interface: each implementation adds commands and toolbars.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

class KORMetaClass;

extern KOR_HOST_API const IID IID_KORIAfrGeneralWksAddin;

class KOR_HOST_API KORIAfrGeneralWksAddin : public KORBaseUnknown {
 public:
  static KORMetaClass* MetaObject();
  // Creates the add-in's command headers.
  virtual void CreateCommands() = 0;
  // Creates the add-in's toolbars; null when it has none.
  virtual KORBaseUnknown* CreateToolbars() = 0;
};

// The general workshop's add-in interface: its identifier and meta-class.
#include "objects/Classes.h"
#include "KORIAfrGeneralWksAddin.h"
#include "KORMetaClass.h"

// Gives the add-in interface its identity: a constant IID and a meta-class made with
// KORBaseUnknown's as base.
const IID IID_KORIAfrGeneralWksAddin = {0x4b4f5201u, 0x0002u, 0x0001u,
                                        {0x47, 0x57, 0x4b, 0x53, 0x41, 0x44, 0x44, 0x01}};

KORMetaClass* KORIAfrGeneralWksAddin::MetaObject() {
  // Initialised once, on the first call; the base's MetaObject() runs before HostMeta, being its
  // argument.
  static KORMetaClass* const meta = koremu::core::HostMeta(
      "KORIAfrGeneralWksAddin", Interface, KORBaseUnknown::MetaObject(), sizeof(KORIAfrGeneralWksAddin));
  return meta;
}

// The add-in's tie: counting, queries and destruction go through the host's tie support.
#include "TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin.h"

#include "KORMetaClass.h"
#include "KORTie.h"
#include "ModuleFactories.h"
#include "RayTracingToggleCommandAddin.h"

namespace {

// The implementation the previous tie creation bound; the host chains each creation to it.
KORBaseUnknown* lastBound = nullptr;

KORBaseUnknown* CreateAddin() { return new RayTracingToggleCommandAddin(); }

}  // namespace

TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::
    TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin() = default;

TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::
    ~TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin() {
  // Reached both from Release, when the last count goes, and from Create, when the binding failed,
  // so _implementation may still be null here.
  Tie_Destruct(&_implementation, &_contextWord);
}

// The first call also retrieves the interface's and the add-in's meta-classes, as both are
// constructor arguments of the static object; later calls only return its address.
KORMetaClass* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::MetaObject() {
  // An object rather than a heap pointer, so that unloading the library frees it.
  static KORMetaClass meta(IID_KORIAfrGeneralWksAddin, "KORIAfrGeneralWksAddin",
                           KORIAfrGeneralWksAddin::MetaObject(),
                           RayTracingToggleCommandAddin::MetaObject(), TIE);
  return &meta;
}

int TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::QueryInterface(const IID& iid,
                                                                          void** object) {
  return Tie_Query(this, MetaObject(), iid, object);
}

unsigned long TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::AddRef() {
  return Tie_AddRef(_implementation, &_tieCount);
}

unsigned long TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::Release() {
  // A non-zero result means this tie is finished. After the delete no member may be read, hence
  // the literal 0 instead of _tieCount.
  if (Tie_Release(_implementation, &_tieCount, &_contextWord)) {
    delete this;
    return 0;
  }
  return _tieCount;
}

KORMetaClass* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::GetMetaObject() const {
  return MetaObject();
}

KORBaseUnknown* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::GetImpl(int) {
  // An unbound tie answers with itself, so the caller gets a non-null object either way. The flag
  // is ignored.
  return _implementation ? _implementation : this;
}

RayTracingToggleCommandAddin* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::Addin() {
  // The run-time check is made against the add-in's meta-class, and the static_cast only restores
  // the C++ type. Both callers test the result for null before forwarding.
  return static_cast<RayTracingToggleCommandAddin*>(
      KORSysDynamicCast(_implementation, RayTracingToggleCommandAddin::MetaObject()));
}

void TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::CreateCommands() {
  Tie_StackCtx context;
  // lastBound belongs to the newest tie, not necessarily to this one: after ties A and B are
  // created, a call on A passes B's implementation first and A's own second. The context is a
  // local, so it lasts until the forwarded call has returned.
  context.Run(lastBound, _implementation);
  if (RayTracingToggleCommandAddin* addin = Addin()) addin->CreateCommands();
}

KORBaseUnknown* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::CreateToolbars() {
  Tie_StackCtx context;
  context.Run(lastBound, _implementation);
  RayTracingToggleCommandAddin* addin = Addin();
  return addin ? addin->CreateToolbars() : nullptr;
}

KORBaseUnknown* TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::Create(
    KORBaseUnknown* object, void* context) {
  auto* tie = new TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin();
  if (!tie) return nullptr;
  KORMetaClass* tieMeta = MetaObject();
  // The result is dropped: the call ensures the add-in's meta-class has been retrieved before
  // Tie_Construct names that class by string.
  RayTracingToggleCommandAddin::MetaObject();
  KORBaseUnknown* bound =
      Tie_Construct(tie, tieMeta, &tie->_implementation, 1, object, "RayTracingToggleCommandAddin",
                    DataExtension, lastBound, &CreateAddin, context, &tie->_contextWord);
  if (!bound) {
    // No implementation could be had: a tie forwarding to nothing is of no use to the host.
    delete tie;
    return nullptr;
  }
  // Updated only after a successful binding, so the first creation hands null to Tie_Construct,
  // the second hands it the first one's implementation, and a failed one leaves the chain as it
  // was.
  lastBound = bound;
  return tie;
}

extern "C" KORBaseUnknown* CreateTIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin(
    KORBaseUnknown* object, void* context) {
  return TIEKORIAfrGeneralWksAddinRayTracingToggleCommandAddin::Create(object, context);
}

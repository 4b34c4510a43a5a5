// Tie support: a tie object forwards an interface to an implementation object.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"
#include "KORMetaClass.h"

// Binds `tie` to an implementation and returns it: `object` when it is of the
// implementation class, otherwise a new one from `create`. `lastBound` is the
// implementation that the previous creation of the same tie class bound.
KOR_HOST_API KORBaseUnknown* Tie_Construct(KORBaseUnknown* tie, KORMetaClass* tieMeta,
                                           KORBaseUnknown** implementationWord, int flags,
                                           KORBaseUnknown* object, const char* implementationClass,
                                           int kindOfClass, KORBaseUnknown* lastBound,
                                           KORCreateFunction create, void* context, void** contextWord);
KOR_HOST_API int Tie_Query(KORBaseUnknown* tie, KORMetaClass* tieMeta, const IID& iid, void** object);
KOR_HOST_API unsigned long Tie_AddRef(KORBaseUnknown* implementation, unsigned long* tieCount);
// 1 when the tie is no longer used (the caller deletes it), 0 otherwise.
KOR_HOST_API int Tie_Release(KORBaseUnknown* implementation, unsigned long* tieCount, void** contextWord);
KOR_HOST_API void Tie_Destruct(KORBaseUnknown** implementationWord, void** contextWord);

// The tie stack context: Run sets the implementation being called through a tie;
// the destructor restores the previous one.
class KOR_HOST_API Tie_StackCtx {
 public:
  Tie_StackCtx();
  ~Tie_StackCtx();
  Tie_StackCtx(const Tie_StackCtx&) = delete;
  Tie_StackCtx& operator=(const Tie_StackCtx&) = delete;
  void Run(KORBaseUnknown* lastBound, KORBaseUnknown* implementation);
  // The implementation of the innermost running tie call, or null.
  static KORBaseUnknown* Current();

 private:
  KORBaseUnknown* _saved;
  bool _running;
};

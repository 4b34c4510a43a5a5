// Meta-classes, the class dictionary and dynamic casts.
#pragma once

#include "KORBaseUnknown.h"
#include "KORHostExport.h"

#include <cstddef>

// Kind of class, as the host names them.
enum ENUMTypeOfClass {
  TypeOfClassUnknown = 0,
  Implementation = 1,
  Interface = 2,
  DataExtension = 3,
  CodeExtension = 4,
  CacheExtension = 5,
  TIE = 6
};

class KOR_HOST_API KORMetaClass {
 public:
  // A class meta-class; use fct_RetrieveMetaObject, which keeps one per name.
  KORMetaClass(const char* className, int kindOfClass, KORMetaClass* baseMeta,
               const char* extendedType, const char* frameworkName, std::size_t instanceSize);
  // An interface (tie) meta-class.
  KORMetaClass(const IID& iid, const char* interfaceName, KORMetaClass* interfaceMeta,
               KORMetaClass* implementationMeta, int kindOfClass);
  ~KORMetaClass();
  KORMetaClass(const KORMetaClass&) = delete;
  KORMetaClass& operator=(const KORMetaClass&) = delete;

  const char* GetClassName() const;
  int GetKindOfClass() const;
  KORMetaClass* GetBaseMeta() const;
  const char* GetExtendedType() const;
  const char* GetFrameworkName() const;
  std::size_t GetInstanceSize() const;
  const IID* GetIID() const;  // null for a class meta-class
  KORMetaClass* GetImplementationMeta() const;
  // Whether this class is `className` or derives from it.
  int IsAKindOf(const char* className) const;

 private:
  struct Data;
  Data* _data;
};

// The meta-class registered under `className`, made on the first call for that name.
KOR_HOST_API KORMetaClass* fct_RetrieveMetaObject(const char* className, int kindOfClass,
                                                  KORMetaClass* baseMeta, const char* extendedType,
                                                  const char* frameworkName, std::size_t instanceSize);

// `object` when it is of the meta-class's class (or derives from it), null otherwise.
KOR_HOST_API KORBaseUnknown* KORSysDynamicCast(KORBaseUnknown* object, const KORMetaClass* meta);

typedef KORBaseUnknown* (*KORCreateFunction)();
typedef KORBaseUnknown* (*KORTieCreateFunction)(KORBaseUnknown* object, void* context);

// A static registration: a class name made creatable, or an interface implemented through a tie.
// The entry lasts as long as the object (the library that holds it).
class KOR_HOST_API KORFillDictionary {
 public:
  KORFillDictionary(const char* className, KORCreateFunction create);
  KORFillDictionary(KORMetaClass* implementationMeta, KORMetaClass* interfaceMeta,
                    KORTieCreateFunction tieCreate, void* data, int value);
  ~KORFillDictionary();
  KORFillDictionary(const KORFillDictionary&) = delete;
  KORFillDictionary& operator=(const KORFillDictionary&) = delete;

 private:
  int _entry;
};

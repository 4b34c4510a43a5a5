// Root of the host's object model: reference counting, meta-objects, counted and weak holders.
//
// Counting model: a new object's count is 0. Every holder takes its own reference with
// AddRef; the object is destroyed when Release brings the count back to 0. Calls that hand
// a new reference to their caller (GetArgs, CreateIterator) say so; every other pointer
// returned by the host is borrowed.
#pragma once

#include "KORHostExport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class KORMetaClass;

struct KOR_HOST_API IID {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  bool operator==(const IID& other) const;
};

extern KOR_HOST_API const IID IID_KORBaseUnknown;

class KOR_HOST_API KORBaseUnknown {
 public:
  KORBaseUnknown();
  // A copy is a new object: its count starts at 0 and it has no weak references.
  KORBaseUnknown(const KORBaseUnknown& other);
  KORBaseUnknown& operator=(const KORBaseUnknown&) = delete;
  virtual ~KORBaseUnknown();

  // 0 and *object set (with a reference taken) when the interface is supported, -1 otherwise.
  virtual int QueryInterface(const IID& iid, void** object);
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  virtual KORMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;
  // The object that implements this one (itself unless it is a tie or an adapter).
  virtual KORBaseUnknown* GetImpl(int flag = 0);

  static KORMetaClass* MetaObject();

  // The host allocator: null when memory is exhausted, so a new-expression yields null
  // and constructs nothing.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* memory) noexcept;

  unsigned long GetRefCount() const;

 private:
  friend class KORBaseUnknown_WR;
  std::atomic<unsigned long> _refCount;
  struct KORWeakAnchor* _weakAnchor;
};

// The host's null-reference error of a counted holder; raises KORNullVarError.
[[noreturn]] KOR_HOST_API void ThrowErrorNullVar();

// Counted holder.
class KOR_HOST_API KORBaseUnknown_var {
 public:
  KORBaseUnknown_var() : _object(nullptr) {}
  KORBaseUnknown_var(KORBaseUnknown* object) : _object(object) {  // NOLINT: implicit
    if (_object) _object->AddRef();
  }
  KORBaseUnknown_var(const KORBaseUnknown_var& other) : KORBaseUnknown_var(other._object) {}
  KORBaseUnknown_var(KORBaseUnknown_var&& other) noexcept : _object(other._object) {
    other._object = nullptr;
  }
  ~KORBaseUnknown_var() {
    if (_object) _object->Release();
  }
  KORBaseUnknown_var& operator=(KORBaseUnknown_var other) noexcept {
    KORBaseUnknown* old = _object;
    _object = other._object;
    other._object = old;
    return *this;
  }
  // Using an empty holder raises the host's null-reference error.
  KORBaseUnknown* operator->() const {
    if (!_object) ThrowErrorNullVar();
    return _object;
  }
  KORBaseUnknown* Get() const { return _object; }
  bool operator==(std::nullptr_t) const { return _object == nullptr; }
  bool operator!=(std::nullptr_t) const { return _object != nullptr; }

 private:
  KORBaseUnknown* _object;
};

// Weak holder: Get() yields the object while it lives, null once it is destroyed.
class KOR_HOST_API KORBaseUnknown_WR {
 public:
  KORBaseUnknown_WR();
  explicit KORBaseUnknown_WR(KORBaseUnknown* object);
  KORBaseUnknown_WR(const KORBaseUnknown_WR& other);
  KORBaseUnknown_WR& operator=(const KORBaseUnknown_WR& other);
  ~KORBaseUnknown_WR();
  KORBaseUnknown* Get() const;

 private:
  struct KORWeakAnchor* _anchor;
};

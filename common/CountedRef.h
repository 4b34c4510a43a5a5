// A typed holder of one counted reference to a host object: taken or adopted once, released exactly once.
#pragma once

#include <utility>

// T is a host class with AddRef and Release (any KORBaseUnknown). An empty holder holds nothing;
// moving hands the reference over, copying takes one more.
template <class T>
class CountedRef {
 public:
  CountedRef() = default;
  ~CountedRef() { Reset(); }

  // Takes a reference of its own on `object` (which may be null).
  static CountedRef Retain(T* object) {
    if (object) object->AddRef();
    return CountedRef(object);
  }
  // Takes over the reference a host call handed to the caller (GetArgs, CreateIterator).
  static CountedRef Adopt(T* object) { return CountedRef(object); }

  CountedRef(const CountedRef& other) : _object(other._object) {
    if (_object) _object->AddRef();
  }
  CountedRef(CountedRef&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
  CountedRef& operator=(CountedRef other) noexcept {
    std::swap(_object, other._object);
    return *this;
  }

  // Releases the reference held, if any.
  void Reset() {
    if (T* object = std::exchange(_object, nullptr)) object->Release();
  }
  // Gives the reference up without releasing it: for an object whose destruction the host takes
  // over (a delayed destruction deletes it whatever its count).
  T* Relinquish() { return std::exchange(_object, nullptr); }

  T* Get() const { return _object; }
  T* operator->() const { return _object; }
  explicit operator bool() const { return _object != nullptr; }

 private:
  explicit CountedRef(T* object) : _object(object) {}

  T* _object = nullptr;
};

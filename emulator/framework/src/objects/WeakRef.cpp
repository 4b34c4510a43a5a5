// Weak references: an anchor shared by an object and its weak holders, cleared at destruction.
#include "objects/Lifetime.h"
#include "KORBaseUnknown.h"

#include <mutex>

// The object it names (null once destroyed) and the number of weak holders that share it.
struct KORWeakAnchor {
  KORBaseUnknown* object;
  int holders;
};

namespace {

std::mutex& AnchorMutex() {
  static auto* mutex = new std::mutex;  // outlives every object, even those destroyed at exit
  return *mutex;
}

// Called with the mutex held.
void DropHolder(KORWeakAnchor* anchor) {
  if (anchor && --anchor->holders == 0 && !anchor->object) delete anchor;
}

void AddHolder(KORWeakAnchor* anchor) {
  if (anchor) ++anchor->holders;
}

}  // namespace

KORBaseUnknown_WR::KORBaseUnknown_WR() : _anchor(nullptr) {}

KORBaseUnknown_WR::KORBaseUnknown_WR(KORBaseUnknown* object) : _anchor(nullptr) {
  if (!object) return;
  std::lock_guard lock(AnchorMutex());
  if (!object->_weakAnchor) object->_weakAnchor = new KORWeakAnchor{object, 0};
  _anchor = object->_weakAnchor;
  AddHolder(_anchor);
}

KORBaseUnknown_WR::KORBaseUnknown_WR(const KORBaseUnknown_WR& other) : _anchor(nullptr) {
  std::lock_guard lock(AnchorMutex());
  _anchor = other._anchor;
  AddHolder(_anchor);
}

KORBaseUnknown_WR& KORBaseUnknown_WR::operator=(const KORBaseUnknown_WR& other) {
  if (this == &other) return *this;
  std::lock_guard lock(AnchorMutex());
  AddHolder(other._anchor);
  DropHolder(_anchor);
  _anchor = other._anchor;
  return *this;
}

KORBaseUnknown_WR::~KORBaseUnknown_WR() {
  std::lock_guard lock(AnchorMutex());
  DropHolder(_anchor);
}

KORBaseUnknown* KORBaseUnknown_WR::Get() const {
  std::lock_guard lock(AnchorMutex());
  return _anchor ? _anchor->object : nullptr;
}

namespace koremu::core {

void DetachWeakAnchor(KORWeakAnchor* anchor) {
  std::lock_guard lock(AnchorMutex());
  anchor->object = nullptr;
  if (anchor->holders == 0) delete anchor;
}

}  // namespace koremu::core

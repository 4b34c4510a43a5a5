// The host allocator's own objects, and the failures injected into the module's allocations.
#pragma once

namespace koremu::core {

// While one lives on a thread, host allocations on that thread ignore injected failures: the
// host's own bookkeeping objects must not use up failures meant for the module.
class InternalAllocation {
 public:
  InternalAllocation();
  ~InternalAllocation();
  InternalAllocation(const InternalAllocation&) = delete;
  InternalAllocation& operator=(const InternalAllocation&) = delete;
};

void ResetAllocationFailures();

}  // namespace koremu::core

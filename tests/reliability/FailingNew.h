// A global operator new that can be told to fail, for the fault sweep's standard allocations.
#pragma once

#include <cstddef>

namespace vrttc_test {

// The module's standard allocation (one made from the module's code) after the
// next `successes` throws std::bad_alloc (nothrow forms yield null); a negative value disarms it.
void FailStandardAllocationAfter(long successes);
// The module's standard allocations made while armed.
std::size_t StandardAllocationCount();

}  // namespace vrttc_test

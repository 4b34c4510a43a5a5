// The one place where the module drops an error rather than let it into the host, and the sink that hears of each.
#pragma once

namespace vrttc {

// Hears of one swallowed error: where the module dropped it and what it said. May be called on
// any thread; must not throw.
using SwallowedErrorSink = void (*)(const char* where, const char* what);

// Installs the sink (null: errors are dropped unheard, as for a host that installs none).
void SetSwallowedErrorSink(SwallowedErrorSink sink) noexcept;

// Reports the exception being handled to the sink. Called from a catch handler; outside one it
// reports "no exception".
void ReportSwallowed(const char* where) noexcept;

// Runs `action`; an exception it raises is reported as swallowed at `where` and goes no further.
template <typename Action>
void Guarded(const char* where, Action&& action) noexcept {
  try {
    action();
  } catch (...) {
    ReportSwallowed(where);
  }
}

}  // namespace vrttc

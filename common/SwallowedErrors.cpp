// Reports of swallowed errors, handed to the sink a host installed.
#include "SwallowedErrors.h"

#include <atomic>
#include <exception>

namespace vrttc {

namespace {

// Read on whatever thread an error is swallowed on (the renderer's log thread included).
std::atomic<SwallowedErrorSink> installedSink{nullptr};

}  // namespace

void SetSwallowedErrorSink(SwallowedErrorSink sink) noexcept { installedSink.store(sink); }

void ReportSwallowed(const char* where) noexcept {
  const SwallowedErrorSink sink = installedSink.load();
  if (!sink) return;
  try {
    const std::exception_ptr handled = std::current_exception();
    if (!handled) {
      sink(where, "no exception");
      return;
    }
    // Told inside the handler, so that the text lives while the sink reads it.
    try {
      std::rethrow_exception(handled);
    } catch (const std::exception& error) {
      sink(where, error.what());
    } catch (...) {
      sink(where, "an exception of no standard type");
    }
  } catch (...) {
    // A sink that fails has nobody left to tell.
  }
}

}  // namespace vrttc

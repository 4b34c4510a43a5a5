// Whether the limits can be met one message at a time: protobuf refuses a message of 2 GiB or
// more, and the server refuses a request beyond --max-message-mb, so limits beyond those would
// admit jobs that can never be sent or answered.
#pragma once

#include "Options.h"

#include <cstdint>
#include <string>

namespace korrender {

// The most --max-message-mb may say: protobuf's cap of 2 GiB less one byte, in whole MiB.
inline constexpr int kMaxMessageMb = 2047;
// Most pixels an image may have: an update carries 12 bytes a pixel in one message (1.5 GiB
// here, leaving room below protobuf's cap).
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;

// At least the encoded size of the largest job request the limits admit (its scene sent whole).
std::int64_t LargestOpenRequestBytes(const Limits& limits);

// Why the options cannot work together, naming them; empty when they can.
std::string LimitsBeyondMessages(const Options& options);

}  // namespace korrender

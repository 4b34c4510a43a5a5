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
// The largest scene: its chunks are put together and read as one Scene message, which protobuf
// caps below 2 GiB (and so does an MPI message to the ranks).
inline constexpr std::int64_t kMaxSceneBytes = (std::int64_t{1} << 31) - 1;

// At least the encoded size of the largest scene the limits admit.
std::int64_t LargestSceneBytes(const Limits& limits);

// The size of the chunks a client is asked to send its scene in: well within a request.
std::int64_t SceneChunkBytes(const Options& options);

// Why the options cannot work together, naming them; empty when they can.
std::string LimitsBeyondMessages(const Options& options);

}  // namespace korrender

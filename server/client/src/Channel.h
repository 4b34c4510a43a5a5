// The client's connection to a server: security from the settings, deadlines, and what a
// failed call's status tells the user.
#pragma once

#include "korrender/Client.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <memory>
#include <string>

namespace korrender {

// The channel to `host:port` with the settings' security and the token to send (empty: none);
// null with `error` set when the settings do not allow it.
std::shared_ptr<grpc::Channel> MakeChannel(const std::string& host, int port, const ClientSettings& settings,
                                           std::string& token, std::string& error);

// Waits for the channel to connect; fails early when the server refuses the connection.
bool Connect(grpc::Channel& channel, int timeoutMs, std::string& error, const std::atomic<bool>& cancelled);

// The reason a failed call gives the user.
std::string FailureReason(const grpc::Status& status);

}  // namespace korrender

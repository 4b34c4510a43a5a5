// The client's connection to a server: security from the settings, deadlines, and what a
// failed call's status tells the user.
#pragma once

#include "korrender/Client.h"

#include <grpcpp/grpcpp.h>

#include <memory>
#include <string>

namespace korrender {

// The channel to `host:port` with the settings' security and the token to send (empty: none);
// null with `error` set when the settings do not allow it.
std::shared_ptr<grpc::Channel> MakeChannel(const std::string& host, int port, const ClientSettings& settings,
                                           std::string& token, std::string& error);

// A connection that never came up: refused or broken (a channel in a state that failed), or
// silent for the connect time-out; and the reason the user is given for each.
bool ConnectionFailed(grpc_connectivity_state state);
std::string RefusedConnectionReason();
std::string SilentConnectionReason(int timeoutMs);

// The reason a failed call gives the user.
std::string FailureReason(const grpc::Status& status);
// What a failed call's status says of the server's state.
RemoteRender::Ending EndingOf(const grpc::Status& status);

}  // namespace korrender

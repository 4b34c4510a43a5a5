// Channels to a server and their connection.
#include "Channel.h"

#include "Wire.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace korrender {

std::string FailureReason(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:
      return "the server is not reachable or went away (" + status.error_message() + ")";
    case grpc::StatusCode::UNAUTHENTICATED:
    case grpc::StatusCode::INVALID_ARGUMENT:
    case grpc::StatusCode::FAILED_PRECONDITION:
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
    case grpc::StatusCode::INTERNAL:
    case grpc::StatusCode::NOT_FOUND:
      return "the server refused the job: " + status.error_message();
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      return "the server did not answer in time";
    default:
      return "the job ended: " + status.error_message();
  }
}

std::shared_ptr<grpc::Channel> MakeChannel(const std::string& host, int port, const ClientSettings& s,
                                           std::string& token, std::string& error) {
  std::shared_ptr<grpc::ChannelCredentials> credentials;
  if (!s.caFile.empty()) {
    std::ifstream in(s.caFile, std::ios::binary);
    if (!in) {
      error = "cannot read the CA file named by KORHOST_RENDER_CA";
      return nullptr;
    }
    std::ostringstream pem;
    pem << in.rdbuf();
    grpc::SslCredentialsOptions ssl;
    ssl.pem_root_certs = pem.str();
    credentials = grpc::SslCredentials(ssl);
  } else if (IsLoopbackHost(host)) {
    credentials = grpc::InsecureChannelCredentials();
  } else {
    error = "a server beyond loopback needs TLS: set KORHOST_RENDER_CA";
    return nullptr;
  }
  token.clear();
  if (!s.tokenFile.empty()) {
    token = ReadTokenFile(s.tokenFile, error);
    if (token.empty()) {
      error = "KORHOST_RENDER_TOKEN_FILE: " + error;
      return nullptr;
    }
  }
  grpc::ChannelArguments args;
  args.SetMaxReceiveMessageSize(-1);
  // Frame sizes and flow-control windows stay the transport's own (bandwidth probing): with
  // probing off, fixed wide windows and 16 MB frames, a loaded machine saw an image update stop
  // half-sent for good, the sender no longer reading its socket, so the job stalled.
  // A server whose machine vanished is noticed by its silence to pings; a busy one (every core
  // rendering, or a sanitizer build) may take seconds to answer one.
  args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, std::max(1, s.keepAliveMs / 2));
  args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, s.keepAliveMs);
  args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
  // Every job gets a connection of its own: a server that went away is not retried behind our back.
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  if (!s.tlsName.empty()) args.SetSslTargetNameOverride(s.tlsName);
  const std::string target = (host.find(':') != std::string::npos && host.front() != '[')
                                 ? "[" + host + "]:" + std::to_string(port)
                                 : host + ":" + std::to_string(port);
  return grpc::CreateCustomChannel(target, credentials, args);
}

bool ConnectionFailed(grpc_connectivity_state state) {
  return state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN;
}

std::string RefusedConnectionReason() { return "the server is not reachable (connection refused or failed)"; }

std::string SilentConnectionReason(int timeoutMs) { return "no answer within " + std::to_string(timeoutMs) + " ms"; }

RemoteRender::Ending EndingOf(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::UNAVAILABLE:        // gone, or its connection broke
    case grpc::StatusCode::DEADLINE_EXCEEDED:  // silent past the stall time-out
    case grpc::StatusCode::CANCELLED:          // not by us: the server's side went
    case grpc::StatusCode::ABORTED:
      return RemoteRender::Ending::Lost;
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
      return RemoteRender::Ending::Busy;
    default:
      return RemoteRender::Ending::Refused;
  }
}

}  // namespace korrender

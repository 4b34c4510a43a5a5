// korrender: the render server. Alone it renders in its own process; under mpirun rank 0
// serves the clients and every rank renders its share of each pass.
#include "Cluster.h"
#include "Options.h"
#include "Endpoint.h"
#include "MemoryLimit.h"
#include "TlsCheck.h"
#include "Wire.h"
#ifdef KORRENDER_WITH_MPI
#include "MpiTransport.h"
#endif

#include <grpcpp/grpcpp.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// The reason the server may not start as asked, or empty.
std::string CheckSecurity(const korrender::Options& o, const std::string& host) {
  if (korrender::IsLoopbackHost(host)) return {};
  if (o.tlsCert.empty() || o.tokenFile.empty()) {
    return "listening on " + host + " beyond loopback needs TLS (--tls-cert and --tls-key) and a token "
           "(--token-file)";
  }
  return {};
}

int Serve(const korrender::Options& o, korrender::Cluster& cluster) {
  std::string host;
  int port = 0;
  if (!korrender::SplitAddress(o.listen, host, port)) {
    std::fprintf(stderr, "korrender: --listen %s is not host:port\n", o.listen.c_str());
    return 2;
  }
  if (std::string why = CheckSecurity(o, host); !why.empty()) {
    std::fprintf(stderr, "korrender: refusing to start: %s\n", why.c_str());
    return 2;
  }
  std::string token;
  if (!o.tokenFile.empty()) {
    std::string error;
    token = korrender::ReadTokenFile(o.tokenFile, error);
    if (token.empty()) {
      std::fprintf(stderr, "korrender: %s\n", error.c_str());
      return 2;
    }
  }
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  if (!o.tlsCert.empty()) {
    grpc::SslServerCredentialsOptions ssl;
    grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
    if (!ReadFile(o.tlsCert, pair.cert_chain) || !ReadFile(o.tlsKey, pair.private_key)) {
      std::fprintf(stderr, "korrender: cannot read the TLS certificate or key\n");
      return 2;
    }
    if (std::string why = korrender::CheckTlsPair(o.tlsCert, pair.cert_chain, o.tlsKey, pair.private_key,
                                                   std::time(nullptr));
        !why.empty()) {
      std::fprintf(stderr, "korrender: refusing to start: %s\n", why.c_str());
      return 2;
    }
    ssl.pem_key_cert_pairs.push_back(std::move(pair));
    credentials = grpc::SslServerCredentials(ssl);
  }

  korrender::Endpoint endpoint(o, cluster, std::move(token));
  grpc::ServerBuilder builder;
  int selected = 0;
  builder.AddListeningPort(o.listen, credentials, &selected);
  // gRPC shares a port with any other process by default: a second server would take half the
  // clients of the first without a word.
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.RegisterService(&endpoint);
  builder.SetMaxReceiveMessageSize(o.maxMessageMb * 1024 * 1024);
  // The transport's buffers are bounded by their share of the budget: the jobs' reservations
  // are of the rest.
  grpc::ResourceQuota quota("korrender");
  quota.Resize(static_cast<std::size_t>(korrender::TransportQuota(o.maxMemory, o.maxMessageMb)));
  builder.SetResourceQuota(quota);
  builder.SetMaxSendMessageSize(-1);
  // A client that vanishes without closing its connection is noticed within seconds.
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIME_MS, 10000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
  builder.AddChannelArgument(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 1000);
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  // Calls are reactors: one waiting for its client holds no thread, only its state.
  // Frames and windows stay the transport's own: fixed wide windows, probing off and 16 MB
  // frames stalled image updates half-sent on a loaded machine (see the client).
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || selected == 0) {
    std::fprintf(stderr, "korrender: cannot listen on %s: the port is in use by another process, or the "
                 "address is not one of this machine's\n", o.listen.c_str());
    return 1;
  }
  // The pid is that of rank 0, which a launcher signals to stop the whole job.
  std::printf("korrender listening on %s:%d (%s) pid %d\n", host.c_str(), selected,
              DescribeCluster(cluster).c_str(), static_cast<int>(getpid()));
  std::fflush(stdout);

  // SIGINT and SIGTERM end the server: running jobs are cancelled, then every rank quits. When
  // a rank's process is gone, the signal is Open MPI ending the whole job (it gives a second
  // before SIGKILL): every client is told why, and the exit status says the server failed.
  int status = 0;
  std::thread signals([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int signal = 0;
    sigwait(&set, &signal);
    std::chrono::milliseconds patience(2000);
    std::string why = "the server is stopping";
    if (const std::string lost = cluster.LostRanks(); !lost.empty()) {
      why = "the render server is ending: " + lost + " was lost, and Open MPI ends every rank with it";
      std::fprintf(stderr, "korrender: %s\n", why.c_str());
      cluster.FailAll(why);
      status = 1;
      // Each job ends with the reason queued for its client; then its call may be stopped.
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
      while (cluster.OpenRenders() > 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      patience = std::chrono::milliseconds(300);
    } else {
      std::fprintf(stderr, "korrender: stopping\n");
    }
    // Every call is ended by the server itself: the library's shutdown would otherwise wait for
    // idle connections to close until its deadline. A call whose client takes nothing more
    // within the patience is cancelled by the shutdown.
    endpoint.StopCalls(patience, why);
    server->Shutdown(std::chrono::system_clock::now());
    // The job threads end while the cluster still serves them.
    endpoint.Drain();
    cluster.Stop();
  });
  cluster.Serve();
  signals.join();
  server->Wait();
  // Every call is done; their job threads end before the server goes.
  endpoint.Drain();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  korrender::Options options;
  std::string message;
  if (int status = korrender::ParseOptions(argc, argv, options, message); status >= 0) {
    std::fprintf(status == 0 ? stdout : stderr, "%s\n", message.c_str());
    return status;
  }
  // Signals are taken by one thread of rank 0; every thread started later, MPI's own included,
  // inherits the mask. Ranks above 0 leave on rank 0's word, so a signal to the whole job ends
  // it cleanly.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

#ifdef KORRENDER_WITH_MPI
  const int cores = render::CoreCount();
  if (korrender::LaunchedByMpi()) {
    korrender::MpiWorld world;
    if (!korrender::InitMpi(argc, argv, world)) {
      std::fprintf(stderr, "korrender: MPI cannot start\n");
      return 1;
    }
    const int threads = options.threads > 0 ? options.threads : std::max(1, cores / world.ranksOnThisMachine);
    int status = 0;
    if (world.rank == 0) {
      auto cluster = korrender::MakeMpiCluster(world, threads, options.bandRows,
                                               std::chrono::milliseconds(options.rankTimeoutMs));
      status = Serve(options, *cluster);
      if (status != 0 && !cluster->LostRanks().empty()) {
        // A rank is gone: MPI cannot be finalized with it, and the launcher ends the job anyway.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(status);
      }
      if (status != 0) {
        // The other ranks wait for steps: tell them to quit.
        cluster->Stop();
        cluster->Serve();
      }
    } else {
      status = korrender::RunMpiWorker(world, threads, options.bandRows);
    }
    korrender::FinalizeMpi();
    return status;
  }
#endif
  auto cluster = korrender::MakeLocalCluster(options.threads);
  return Serve(options, *cluster);
}

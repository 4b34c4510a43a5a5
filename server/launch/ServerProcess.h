// Starts korrender (alone or under mpirun) on a free loopback port for tests and benchmarks, and stops it.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korrender {

class ServerProcess {
 public:
  // `ranks` 0: korrender alone; otherwise under mpirun with that many ranks, kept on loopback.
  explicit ServerProcess(std::string korrender, std::vector<std::string> args = {}, int ranks = 0);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The printed port, or 0 when the server did not come up (see Output).
  int Port() const { return port_; }
  // The printed pid of korrender (rank 0 under mpirun), or -1.
  pid_t ServerPid() const { return server_; }
  // Waits for the process to end by itself up to `ms` milliseconds; its exit status, or -1.
  int WaitExit(int ms);
  void Kill(int signal);
  // Under mpirun: each rank's pid by its rank, found among the launcher's own children;
  // empty when alone or not yet started.
  std::vector<pid_t> RankPids() const;
  // Asks korrender (rank 0) to stop with SIGTERM and waits; the exit status of the process
  // started, or -1 when it had to be killed.
  int Stop();
  // What it wrote on stdout and stderr so far (all of it once the process has ended).
  std::string Output();

 private:
  // The reader thread: keeps the pipe empty, so that a server writing much (a sanitizer's
  // reports, a log line per job) never blocks on it, until the pipe closes or Stop.
  void Read();
  pid_t pid_ = -1;
  pid_t server_ = -1;  // korrender itself (rank 0 under mpirun)
  int out_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable grew_;
  bool closed_ = false;  // the pipe reached its end
  bool stop_ = false;
  std::string text_;
};

// True when mpirun can be used for tests here.
bool MpiAvailable();

}  // namespace korrender

// Starts korrender (alone or under mpirun) on a free loopback port for tests and benchmarks, and stops it.
#pragma once

#include <sys/types.h>

#include <string>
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
  // Waits for the process to end by itself up to `ms` milliseconds; its exit status, or -1.
  int WaitExit(int ms);
  void Kill(int signal);
  // Asks korrender (rank 0) to stop with SIGTERM and waits; the exit status of the process
  // started, or -1 when it had to be killed.
  int Stop();
  // What it wrote on stdout and stderr so far.
  std::string Output();

 private:
  void Drain(int ms);
  pid_t pid_ = -1;
  pid_t server_ = -1;  // korrender itself (rank 0 under mpirun)
  int out_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string text_;
};

// True when mpirun can be used for tests here.
bool MpiAvailable();

}  // namespace korrender

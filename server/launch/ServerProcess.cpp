// Runs korrender for tests: fork and exec with its output on a pipe read by a thread of its
// own, the printed port read back, and the process (and for mpirun its ranks) stopped at the end.
#include "ServerProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <thread>

namespace korrender {

namespace {
constexpr const char* kMpirun = "/usr/bin/mpirun";
}

bool MpiAvailable() { return access(kMpirun, X_OK) == 0; }

ServerProcess::ServerProcess(std::string korrender, std::vector<std::string> args, int ranks) {
  std::vector<std::string> argv;
  if (ranks > 0) {
    argv = {kMpirun, "-np", std::to_string(ranks), "--oversubscribe", "--bind-to", "none",
            "--mca", "btl", "self,vader", "--mca", "oob_tcp_if_include", "lo", "--mca", "btl_tcp_if_include", "lo"};
  }
  argv.push_back(std::move(korrender));
  bool listens = false;
  for (const std::string& a : args) listens = listens || a == "--listen";
  if (!listens) {
    argv.push_back("--listen");
    argv.push_back("127.0.0.1:0");
  }
  argv.insert(argv.end(), args.begin(), args.end());

  int pipeFds[2];
  // Close-on-exec: other programs a test starts (korhost) must not hold the pipe.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (ranks > 0 && std::getenv("ASAN_OPTIONS")) {
      // Open MPI leaks at finalize by design; the ranks' own leak reports would only name it.
      setenv("ASAN_OPTIONS", (std::string(std::getenv("ASAN_OPTIONS")) + ":detect_leaks=0").c_str(), 1);
    }
    if (ranks > 0 && getuid() == 0) {
      setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
      setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
    }
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(pipeFds[1]);
  out_ = pipeFds[0];
  reader_ = std::thread([this] { Read(); });
  const std::regex listening("listening on [^ ]+:([0-9]+) .* pid ([0-9]+)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::unique_lock lock(mutex_);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    if (std::regex_search(text_, m, listening)) {
      port_ = std::atoi(m[1].str().c_str());
      server_ = static_cast<pid_t>(std::atoi(m[2].str().c_str()));
      return;
    }
    if (closed_ || WaitExit(0) != -1) return;  // it ended without listening; Output says why
    grew_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

ServerProcess::~ServerProcess() {
  Stop();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) close(out_);
}

void ServerProcess::Read() {
  char buffer[4096];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    // Short waits: a rank that outlives its parent may keep the pipe open.
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    if (n <= 0) {
      closed_ = true;
      grew_.notify_all();
      return;
    }
    text_.append(buffer, static_cast<std::size_t>(n));
    grew_.notify_all();
  }
}

int ServerProcess::WaitExit(int ms) {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      // The ranks of an mpirun job and anything else in its group go with it.
      kill(-pid_, SIGKILL);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  if (status_ == -1) kill(server_ > 0 ? server_ : -pid_, SIGTERM);
  const int status = WaitExit(20000);
  if (status == -1) {
    kill(-pid_, SIGKILL);
    WaitExit(10000);
  }
  return status;
}

std::vector<pid_t> ServerProcess::RankPids() const {
  std::vector<pid_t> ranks;
  if (pid_ <= 0) return ranks;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent != pid_) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      constexpr std::string_view key = "OMPI_COMM_WORLD_RANK=";
      if (variable.rfind(key, 0) != 0) continue;
      const auto rank = static_cast<std::size_t>(std::stoi(variable.substr(key.size())));
      if (ranks.size() <= rank) ranks.resize(rank + 1, -1);
      ranks[rank] = static_cast<pid_t>(std::stoi(name));
    }
  }
  return ranks;
}

void ServerProcess::Kill(int signal) {
  if (pid_ > 0 && status_ == -1) kill(-pid_, signal);
}

std::string ServerProcess::Output() {
  std::unique_lock lock(mutex_);
  // Once the process has ended, what it wrote last is on its way: wait for the pipe's end.
  if (status_ != -1) grew_.wait_for(lock, std::chrono::seconds(2), [&] { return closed_; });
  return text_;
}

}  // namespace korrender

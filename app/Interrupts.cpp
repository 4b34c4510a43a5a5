// The self-pipe of SIGINT and the waits it ends.
#include "Interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace korhost {

namespace {

int pipeEnds[2] = {-1, -1};

void OnInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already says an interrupt is pending.
  [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void CatchInterrupts() {
  if (pipeEnds[0] >= 0) return;
  if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // every other wait of the host goes on as if nothing came
  sigaction(SIGINT, &action, nullptr);
}

int InterruptFd() { return pipeEnds[0]; }

bool InterruptPending() {
  if (pipeEnds[0] < 0) return false;
  pollfd p{pipeEnds[0], POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

bool TakeInterrupt() {
  if (pipeEnds[0] < 0) return false;
  bool any = false;
  char bytes[64];
  while (read(pipeEnds[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

LineRead ReadLineOrInterrupt(int fd, std::string& line) {
  static std::string buffered;  // read past the last line handed out
  static bool ended = false;
  for (;;) {
    if (const std::size_t newline = buffered.find('\n'); newline != std::string::npos) {
      line = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      return LineRead::Line;
    }
    if (ended) {
      if (buffered.empty()) return LineRead::End;
      line = std::move(buffered);
      buffered.clear();
      return LineRead::Line;
    }
    if (InterruptPending()) return LineRead::Interrupted;
    pollfd waits[2] = {{fd, POLLIN, 0}, {pipeEnds[0], POLLIN, 0}};
    if (poll(waits, pipeEnds[0] >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) {
      ended = true;
      continue;
    }
    if (waits[0].revents == 0) continue;  // the interrupt, seen at the top
    char bytes[4096];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    if (n > 0) {
      buffered.append(bytes, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      ended = true;
    }
  }
}

}  // namespace korhost

// How korrender starts: a port held by another process and one out of range are refused before
// it says it listens, with a message saying which, and so are limits no message could carry; its
// default threads are the cores it may use.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <vector>

namespace {

using korrender::ServerProcess;

TEST(StartupTest, RefusedAddressesEndTheServerWithAReason) {
  // A first server holds a free port; the second row asks for that very port.
  ServerProcess holder(KORRENDER_PATH, {"--threads", "1"});
  ASSERT_GT(holder.Port(), 0) << holder.Output();
  const std::string held = "127.0.0.1:" + std::to_string(holder.Port());
  struct Case {
    std::string listen;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {held, 1, "in use by another process"},
      {"127.0.0.1:99999", 2, "the port 99999 is out of range (0 to 65535)"},
      {"127.0.0.1:065536", 2, "out of range"},
      {"127.0.0.1:port", 2, "is not host:port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listen);
    ServerProcess second(KORRENDER_PATH, {"--threads", "1", "--listen", c.listen});
    EXPECT_EQ(second.Port(), 0) << second.Output();
    EXPECT_EQ(second.WaitExit(10000), c.status);
    EXPECT_NE(second.Output().find(c.says), std::string::npos) << second.Output();
  }
  EXPECT_EQ(holder.Stop(), 0);
}

TEST(StartupTest, LimitsBeyondOneMessageAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::string says;  // empty: it serves
  };
  const std::vector<Case> cases = {
      {{"--max-message-mb", "2048"}, "--max-message-mb 2048 is beyond what one message can carry (2047 MiB"},
      {{"--max-pixels", "134217729"}, "--max-pixels 134217729: an image update of that many pixels"},
      // The scene comes in chunks, but is read as one message: 200 M vertices and the default
      // 60 M indices come to some 2.6 GB, 100 M vertices to 1.4 GB.
      {{"--max-vertices", "200000000"}, "admit a scene of up to 2520 MiB, beyond the 2 GiB protobuf reads"},
      {{"--max-vertices", "100000000"}, ""},
      {{"--max-message-mb", "1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"--threads", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ServerProcess server(KORRENDER_PATH, args);
    if (c.says.empty()) {
      EXPECT_GT(server.Port(), 0) << server.Output();
      EXPECT_EQ(server.Stop(), 0);
      continue;
    }
    EXPECT_EQ(server.Port(), 0) << server.Output();
    EXPECT_EQ(server.WaitExit(10000), 2);
    EXPECT_NE(server.Output().find(c.says), std::string::npos) << server.Output();
  }
}

// Started with an affinity of two cores (inherited from this thread), it renders on two threads.
TEST(StartupTest, DefaultThreadsAreTheCoresOfTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; kept < 2; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++kept;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  ServerProcess server(KORRENDER_PATH);
  sched_setaffinity(0, sizeof all, &all);
  ASSERT_GT(server.Port(), 0) << server.Output();
  EXPECT_NE(server.Output().find("(distributed, 1 rank x 2 threads)"), std::string::npos) << server.Output();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace

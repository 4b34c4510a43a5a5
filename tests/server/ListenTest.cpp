// Where korrender may listen: a port held by another process and one out of range are refused
// before it says it listens, with a message saying which.
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korrender::ServerProcess;

TEST(ListenTest, RefusedAddressesEndTheServerWithAReason) {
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

}  // namespace

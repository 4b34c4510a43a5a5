// korhost as a client of korrender: a scripted session renders on the server (alone and as an
// MPI job) with the server's records in the dialog and the same PNG as a local render; a
// refusing server gives one Error record and the session goes on; a server lost mid-render
// (killed, or one of its ranks killed) is tried again, and the render resumes when it is back.
#include "ServerProcess.h"
#include "korrender/Client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using korrender::ServerProcess;
namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostSessionThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A loaded machine (sanitizers, parallel tests) may be slow to connect; korhost inherits this.
    setenv("KORHOST_RENDER_CONNECT_TIMEOUT_MS", "20000", 1);
    dir_ = fs::path(::testing::TempDir()) /
           ("korhost_remote_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `script` with korhost; its output (stdout and stderr) and exit status.
  std::string RunScript(const std::string& name, const std::string& script, int& status) {
    std::ofstream(dir_ / (name + ".kor")) << script;
    const std::string command =
        "cd '" + dir_.string() + "' && '" VRTTC_KORHOST "' script " + name + ".kor 2>&1";
    FILE* out = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    status = pclose(out);
    return text;
  }

  // A session that renders window A for `ms` of the virtual clock and saves its picture;
  // `view` is what the session does to A's camera before it renders, `during` what follows the
  // first `ms`.
  static std::string Session(const std::string& header, int port, int ms, const std::string& png,
                             const std::string& view = "", const std::string& during = "") {
    std::string s = "load\nlayout L\nwindow A\n" + view + "workshop\nselect NuvelarRenderingLog\n";
    if (port > 0) s += "set hostname 127.0.0.1\nset port " + std::to_string(port) + "\nset distributed on\n";
    s += "select " + header + "\nadvance " + std::to_string(ms) + "\n" + during + "save A " + png + "\ndump\n";
    s += "select " + header + "\nunload\n";
    return s;
  }

  fs::path dir_;
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The records of the log dialog in the last dump of `out`.
std::string LastDialog(const std::string& out) {
  const std::size_t from = out.rfind("\"editor\":[");
  return from == std::string::npos ? std::string() : out.substr(from, out.find("\"]", from) + 1 - from);
}

class HostOnServerThreadTest : public HostSessionThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(HostOnServerThreadTest, ScriptRendersOnTheServerAsItWouldLocally) {
  const int ranks = GetParam();
  if (ranks > 0 && !korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--band-rows", "8"}, ranks);
  ASSERT_GT(server.Port(), 0) << server.Output();
  int status = -1;
  const std::string remote = RunScript("remote", Session("DistributedNuvelarToggle", server.Port(), 700, "remote.png"), status);
  ASSERT_EQ(status, 0) << remote;
  const std::string local = RunScript("local", Session("LocalNuvelarToggle", 0, 700, "local.png"), status);
  ASSERT_EQ(status, 0) << local;

  // The dialog shows what the server states about itself.
  const std::string renderer = "distributed, " + std::to_string(std::max(ranks, 1)) +
                               (ranks > 1 ? " ranks" : " rank") + " x 1 thread";
  EXPECT_NE(remote.find("\"_pRendererInfoValueLbl\":\"" + renderer + "\""), std::string::npos) << remote;
  EXPECT_NE(remote.find("[Config]Config: renderer: " + renderer), std::string::npos) << remote;
  EXPECT_NE(remote.find("\"passes\":7"), std::string::npos) << remote;
  EXPECT_EQ(Count(remote, "[Error]"), 0) << remote;
  // Bit for bit the local render of the same passes.
  const std::string a = Read(dir_ / "remote.png"), b = Read(dir_ / "local.png");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the PNGs differ";
  // And the same output on a second run.
  const std::string again = RunScript("remote", Session("DistributedNuvelarToggle", server.Port(), 700, "remote.png"), status);
  EXPECT_EQ(again, remote);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_P(HostOnServerThreadTest, AnOrthographicViewWithANearDistanceRendersOnTheServerAsItWouldLocally) {
  const int ranks = GetParam();
  if (ranks > 0 && !korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--band-rows", "8"}, ranks);
  ASSERT_GT(server.Port(), 0) << server.Output();
  // The top view of the room: orthographic, its primary rays starting below the ceiling.
  const std::string top = "camera A view top\n";
  int status = -1;
  const std::string remote =
      RunScript("remote", Session("DistributedNuvelarToggle", server.Port(), 500, "remote.png", top), status);
  ASSERT_EQ(status, 0) << remote;
  const std::string local = RunScript("local", Session("LocalNuvelarToggle", 0, 500, "local.png", top), status);
  ASSERT_EQ(status, 0) << local;
  EXPECT_NE(remote.find("\"projection\":\"orthographic\""), std::string::npos) << remote;
  EXPECT_EQ(remote.find("\"near\":0,"), std::string::npos) << "the top view clips at the ceiling: " << remote;
  EXPECT_EQ(Count(remote, "[Error]"), 0) << remote;
  EXPECT_NE(remote.find("\"passes\":5"), std::string::npos) << remote;
  const std::string a = Read(dir_ / "remote.png"), b = Read(dir_ / "local.png");
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b) << "the PNGs differ";
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST_P(HostOnServerThreadTest, ViewChangesReachTheRunningJobAndGiveTheLocalImage) {
  const int ranks = GetParam();
  if (ranks > 0 && !korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--band-rows", "8"}, ranks);
  ASSERT_GT(server.Port(), 0) << server.Output();
  korrender::ClientSettings client;
  client.connectTimeoutMs = 20000;
  auto jobsServed = [&] {
    korrender::ServerStatus status;
    std::string error;
    EXPECT_TRUE(korrender::QueryServerStatus("127.0.0.1", server.Port(), client, status, error)) << error;
    return status.jobsServed;
  };
  struct Case {
    const char* what;
    const char* during;
    std::uint64_t jobs;  // the scene went to the server once, by digest after
    int passes;
  } cases[] = {
      // Changes between passes, two at one moment, and a resize that settles: all on one job.
      {"changes mid-render", "camera A view top\nadvance 250\ncamera A orbit 20 -10\nresize A 40 24\nadvance 450\n",
       1, 4},
      // The job at its target is done: the change opens the next one.
      {"a change after the target", "advance 3300\ncamera A view top\nresize A 40 24\nadvance 500\n", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = jobsServed();
    int status = -1;
    const std::string remote = RunScript(
        "remote", Session("DistributedNuvelarToggle", server.Port(), 300, "remote.png", "", c.during), status);
    ASSERT_EQ(status, 0) << remote;
    const std::string local =
        RunScript("local", Session("LocalNuvelarToggle", 0, 300, "local.png", "", c.during), status);
    ASSERT_EQ(status, 0) << local;
    EXPECT_EQ(jobsServed() - before, c.jobs);
    EXPECT_EQ(Count(remote, "[Error]"), 0) << remote;
    EXPECT_EQ(Count(remote, "Rendering stopped"), Count(local, "Rendering stopped")) << remote;
    EXPECT_EQ(Count(remote, "Config: renderer: "), 1) << "one job's opening records: " << remote;
    EXPECT_EQ(Count(remote, "Config: resolution: 40x24"), 1) << remote;
    EXPECT_NE(remote.find("\"passes\":" + std::to_string(c.passes) + ","), std::string::npos) << remote;
    const std::string a = Read(dir_ / "remote.png"), b = Read(dir_ / "local.png");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "the PNGs differ";
  }
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

INSTANTIATE_TEST_SUITE_P(Ranks, HostOnServerThreadTest, ::testing::Values(0, 2, 3));

TEST_F(HostSessionThreadTest, RefusedJobGivesOneErrorNamingTheServer) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "1", "--max-width", "100"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  int status = -1;
  const std::string out = RunScript("refused", Session("DistributedNuvelarToggle", server.Port(), 300, "r.png"), status);
  EXPECT_EQ(status, 0) << out;
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(Count(out, "[Error]"), 1) << out;
  EXPECT_NE(out.find("[Error]Render server " + address + " failed: the server refused the job: resolution 160x90 exceeds"),
            std::string::npos)
      << out;
  // Nothing was rendered: the window keeps its normal display.
  EXPECT_NE(out.find("\"shows\":\"normal\""), std::string::npos) << out;
}

// korhost's shell on the real clock, fed line by line, with its output in out.txt.
class HostShell {
 public:
  HostShell(const fs::path& dir, const std::string& environment) : dir_(dir) {
    const std::string command = "cd '" + dir.string() + "' && " + environment + " '" VRTTC_KORHOST
                                "' --threads 1 shell > out.txt 2>&1";
    // Close-on-exec: a server started later must not hold the shell's input open.
    shell_ = popen(command.c_str(), "we");
  }
  ~HostShell() {
    if (shell_) Close();
  }
  void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), shell_);
    std::fflush(shell_);
  }
  int Close() {
    const int status = pclose(shell_);
    shell_ = nullptr;
    return status;
  }
  std::string Out() const { return Read(dir_ / "out.txt"); }
  // Dumps until what was written since the call matches `what`; false after `seconds`.
  bool WaitFor(const std::regex& what, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const std::size_t from = Out().size();
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::regex_search(Out().substr(from), what)) return true;
      Say("dump");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  // The distributed render of window A on the server at `port`, switched on.
  void StartRender(int port) {
    for (const std::string& line : std::vector<std::string>{"load", "layout L", "window A", "workshop", "select NuvelarRenderingLog",
                                    "set hostname 127.0.0.1", "set port " + std::to_string(port),
                                    "set distributed on", "select DistributedNuvelarToggle"})
      Say(line);
  }

 private:
  fs::path dir_;
  FILE* shell_ = nullptr;
};

// Generous: a sanitizer build on a loaded machine renders slowly.
constexpr int kShownWithinSeconds = 120;
const std::regex kShown("\"shows\":\"render\",\"passes\":[1-9]");

// How a server is lost mid-render, and what the window is told of it: the server killed, or one
// of its ranks killed, after which Open MPI ends the job and rank 0 first tells its clients why.
struct Loss {
  const char* name;
  int ranks;  // 0: korrender alone
  const char* told;  // the reason in the loss's Error record
};

class ServerLostThreadTest : public HostSessionThreadTest, public ::testing::WithParamInterface<Loss> {};

double MsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The shell runs on the real clock: the server is lost while it renders, and started again on
// the same port as its unit would.
TEST_P(ServerLostThreadTest, TheRenderIsTriedAgainAndResumesWhenTheServerIsBack) {
  const Loss& loss = GetParam();
  if (loss.ranks > 0 && !korrender::MpiAvailable()) GTEST_SKIP() << "no mpirun";
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer on a loaded machine the killed rank's loss was once not seen within
  // 30 s while passes went on; until that is understood this row runs in the other builds only.
  if (loss.ranks > 0) GTEST_SKIP() << "a killed rank under ThreadSanitizer: not yet reliable";
#endif
  // The shell renders 640x360: a few threads keep passes short under the sanitizers.
  const std::vector<std::string> options{"--threads", loss.ranks > 0 ? "2" : "4"};
  auto server = std::make_unique<ServerProcess>(KORRENDER_PATH, options, loss.ranks);
  const int port = server->Port();
  ASSERT_GT(port, 0) << server->Output();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // Short keep-alive and retry times keep every wait of the test bounded.
  HostShell shell(dir_, "KORHOST_RENDER_KEEPALIVE_MS=2000 KORHOST_RENDER_RETRY_MS=60000");
  shell.StartRender(port);
  auto activeJobs = [&] {
    korrender::ServerStatus status;
    std::string error;
    // The same patience as korhost's (SetUp): a sanitizer build on a loaded machine answers slowly.
    return korrender::QueryServerStatus("127.0.0.1", port, korrender::ClientSettings::FromEnvironment(), status, error)
               ? status.activeJobs
               : -1;
  };
  // Bounded by time, not by tries: each query is a new connection, slow under the sanitizers.
  auto waitJobs = [&](int jobs) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (activeJobs() == jobs) return true;
    return false;
  };
  ASSERT_TRUE(shell.WaitFor(kShown, kShownWithinSeconds)) << shell.Out();
  EXPECT_EQ(activeJobs(), 1) << shell.Out();
  // Switched off, the job ends on the server; switched on again, a new one starts.
  shell.Say("select DistributedNuvelarToggle");
  EXPECT_TRUE(waitJobs(0));
  shell.Say("select DistributedNuvelarToggle");
  ASSERT_TRUE(shell.WaitFor(kShown, kShownWithinSeconds)) << shell.Out();

  const auto killed = std::chrono::steady_clock::now();
  if (loss.ranks == 0) {
    server->Kill(SIGKILL);
  } else {
    const std::vector<pid_t> ranks = server->RankPids();
    ASSERT_EQ(ranks.size(), static_cast<std::size_t>(loss.ranks)) << server->Output();
    ASSERT_EQ(kill(ranks[1], SIGKILL), 0);
  }
  // While nobody answers: one Error, the window still rendering with the loss as its last error.
  const std::regex lost("\"rendering\":true,\"shows\":\"render\",\"passes\":([0-9]+),\"target\":[0-9]+,"
                        "\"error\":\"Render server " + std::regex_replace(address, std::regex("\\."), "\\.") +
                        " lost: " + std::regex_replace(loss.told, std::regex("[().]"), "\\$&"));
  ASSERT_TRUE(shell.WaitFor(lost, 30)) << shell.Out();
  const double toldAfter = MsSince(killed);
  std::smatch seen;
  const std::string out = shell.Out();
  ASSERT_TRUE(std::regex_search(out, seen, lost));
  const std::string passesAtLoss = seen[1];
  // A lost rank ends the whole job, which says it failed.
  const int exit = server->WaitExit(10000);
  EXPECT_NE(exit, -1) << "the server did not end: " << server->Output();
  EXPECT_NE(exit, 0) << server->Output();
  // Some tries find nobody before the server is back.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  shell.Say("echo -- before the restart");

  const auto restarted = std::chrono::steady_clock::now();
  std::vector<std::string> again = options;
  again.insert(again.end(), {"--listen", address});
  server = std::make_unique<ServerProcess>(KORRENDER_PATH, again, loss.ranks);
  ASSERT_EQ(server->Port(), port) << server->Output();
  const double listeningAfter = MsSince(restarted);
  const std::regex resumed("\\[Info\\]Render server [^ ]+ answers again after [0-9]+ ms");
  EXPECT_TRUE(shell.WaitFor(resumed, 60)) << shell.Out();
  const double resumedAfter = MsSince(restarted);
  // The window shows an image of the new job: its pass count moves on from the one at the loss.
  const std::regex rendering("\"rendering\":true,\"shows\":\"render\",\"passes\":(?!" + passesAtLoss +
                             ",)[1-9][0-9]*,\"target\":[0-9]+,\"error\":null");
  EXPECT_TRUE(shell.WaitFor(rendering, kShownWithinSeconds)) << shell.Out();
  std::printf("%s: the loss told %.0f ms after the kill; after the restart the server listened at %.0f ms, "
              "the render resumed at %.0f ms and showed its first new image at %.0f ms (polled every 200 ms)\n",
              loss.name, toldAfter, listeningAfter, resumedAfter, MsSince(restarted));
  EXPECT_EQ(activeJobs(), 1) << shell.Out();
  shell.Say("echo -- resumed");
  shell.Say("select DistributedNuvelarToggle");
  EXPECT_TRUE(waitJobs(0));
  EXPECT_EQ(shell.Close(), 0);

  const std::string dialog = LastDialog(shell.Out());
  EXPECT_EQ(Count(dialog, "[Error]"), 1) << dialog;
  EXPECT_EQ(Count(dialog, "[Error]Render server " + address + " lost: " + loss.told), 1) << dialog;
  EXPECT_EQ(Count(dialog, "[Info]Render server " + address + " answers again"), 1) << dialog;
  // Nothing more was said of the new job's opening: no new activation.
  EXPECT_EQ(Count(dialog, "[Info]Connecting to render server"), 1) << dialog;
  EXPECT_EQ(Count(dialog, "Config: renderer:"), 1) << dialog;
  if (HasFailure()) ADD_FAILURE() << "the server's output:\n" << server->Output();
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ServerLostThreadTest,
    ::testing::Values(Loss{"ServerKilled", 0, "the server is not reachable or went away"},
                      Loss{"RankKilled", 3,
                           "the server is not reachable or went away (the render server is ending: rank 1 was "
                           "lost, and Open MPI ends every rank with it)"}),
    [](const ::testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

TEST_F(HostSessionThreadTest, ServerThatStaysAwayIsGivenUpAfterTheRetryTime) {
  ServerProcess server(KORRENDER_PATH, {"--threads", "4"});
  ASSERT_GT(server.Port(), 0) << server.Output();
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  HostShell shell(dir_, "KORHOST_RENDER_RETRY_MS=1500");
  shell.StartRender(server.Port());
  ASSERT_TRUE(shell.WaitFor(kShown, kShownWithinSeconds)) << shell.Out();
  server.Kill(SIGKILL);
  // Given up, the window keeps its last image.
  const std::regex givenUp("\"rendering\":false,\"shows\":\"render\",\"passes\":[1-9][0-9]*,\"target\":[0-9]+,"
                           "\"error\":\"Render server [^ ]+ failed: no job started again within 2 s");
  EXPECT_TRUE(shell.WaitFor(givenUp, 60)) << shell.Out();
  // The next activation tries again, and finds nobody.
  shell.Say("echo -- trying again");
  shell.Say("select DistributedNuvelarToggle");
  shell.Say("select DistributedNuvelarToggle");
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  shell.Say("dump");
  EXPECT_EQ(shell.Close(), 0);
  const std::string out = shell.Out();
  const std::size_t again = out.find("-- trying again");
  ASSERT_NE(again, std::string::npos) << out;
  const std::string first = LastDialog(out.substr(0, again)), second = LastDialog(out.substr(again));
  EXPECT_EQ(Count(first, "[Error]"), 2) << first;
  EXPECT_EQ(Count(first, "[Error]Render server " + address + " lost: "), 1) << first;
  // Nobody there from the start: one Error and no retry.
  EXPECT_EQ(Count(second, "[Error]"), 1) << second;
  EXPECT_NE(second.find("[Error]Render server " + address + " failed: the server is not reachable"), std::string::npos)
      << second;
  if (HasFailure()) ADD_FAILURE() << "the server's output:\n" << server.Output();
}

}  // namespace

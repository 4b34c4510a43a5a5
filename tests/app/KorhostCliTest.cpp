// The korhost program end to end: help, exit statuses, messages on standard error, the demo.
#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Result {
  int status = -1;
  std::string output;  // standard output, then standard error
};

// Runs korhost with `arguments` through the shell; stderr goes to a file so that the two
// streams can be told apart.
Result Korhost(const std::string& arguments, std::string* errors = nullptr) {
  // Per process: ctest runs the tests of this program side by side.
  const std::string errFile =
      ::testing::TempDir() + "korhost_cli_stderr_" + std::to_string(getpid()) + ".txt";
  const std::string command = std::string("'") + VRTTC_KORHOST + "' " + arguments + " 2>'" + errFile + "'";
  Result r;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(errFile);
  const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  if (errors) *errors = errText;
  return r;
}

std::string WriteScript(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

TEST(KorhostCli, HelpDocumentsEveryScriptCommand) {
  const Result r = Korhost("--help");
  EXPECT_EQ(r.status, 0);
  for (const korhost::CommandHelp& c : korhost::ScriptRunner::Help())
    for (const std::string& synopsis : c.synopsis)
      EXPECT_NE(r.output.find("  " + synopsis + "\n"), std::string::npos) << synopsis;
  for (const char* word : {"script FILE...", "demo", "shell", "--modules DIR"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
  // The dump's members and the pictures' legends are explained.
  for (const char* word : {"clock_ms", "module_loaded", "current_layout", "available", "visible",
                           "drain_armed", "A destroyed dialog stays listed in a short form", "[x]",
                           "(unavailable)", "(hidden)", "height: N rows"})
    EXPECT_NE(r.output.find(word), std::string::npos) << word;
}

TEST(KorhostCli, BadLineGivesFileLineOnStderrAndStatus2) {
  const std::string first = WriteScript("cli_first.kor", "echo one\n");
  const std::string bad = WriteScript("cli_bad.kor", "echo two\n\nselect\necho three\n");
  const std::string never = WriteScript("cli_never.kor", "echo four\n");
  std::string errors;
  const Result r = Korhost("script '" + first + "' '" + bad + "' '" + never + "'", &errors);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "one\ntwo\n");  // the later lines and the later file do not run
  EXPECT_EQ(errors, bad + ":3: select: missing argument (usage: select HEADER)\n");
}

TEST(KorhostCli, UsageProblemsGiveStatus2) {
  std::string errors;
  EXPECT_EQ(Korhost("script '" + ::testing::TempDir() + "no_such_file.kor'", &errors).status, 2);
  EXPECT_NE(errors.find("no_such_file.kor: cannot be read"), std::string::npos) << errors;
  // A directory opens and reads as nothing: it is no script.
  const std::string directory = ::testing::TempDir();
  EXPECT_EQ(Korhost("script '" + directory + "'", &errors).status, 2);
  EXPECT_NE(errors.find(directory + ": cannot be read"), std::string::npos) << errors;
  for (const char* arguments :
       {"", "script", "launch", "--modules", "--frobnicate script x", "shell extra"})
    EXPECT_EQ(Korhost(arguments).status, 2) << arguments;
  // A mistyped folder is refused before anything runs, not left to fall back silently.
  for (const char* option : {"--modules", "--resources"}) {
    const std::string arguments = std::string(option) + " '" + directory + "no_such_dir' demo --renderer off";
    EXPECT_EQ(Korhost(arguments, &errors).status, 2) << arguments;
    EXPECT_NE(errors.find(std::string(option) + " " + directory + "no_such_dir: not a directory"), std::string::npos)
        << errors;
  }
}

// The shell goes on after a bad line, and its clock is the wall clock: a shown dialog drains
// records by itself once its time-out period has passed. Fed from a file, it ends with status 2
// for the bad line.
TEST(KorhostCli, ShellReportsBadLinesAndGoesOn) {
  const std::string input = WriteScript(
      "cli_shell.txt",
      "load\nlayout L\nwindow A\nworkshop\nfrobnicate\nselect LocalNuvelarToggle\n"
      "select NuvelarRenderingLog\nlog Info \"hello\"\nadvance 250\nshow windows\n"
      "show dialog 1\nquit\necho never\n");
  std::string errors;
  const Result r = Korhost("shell --renderer off < '" + input + "'", &errors);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(errors, "shell:5: unknown command 'frobnicate' (korhost --help lists the commands)\n");
  EXPECT_NE(r.output.find("ON"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[Info]hello"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("never"), std::string::npos) << r.output;
}

// quit and exit are read as words, as every command is; with no bad line the status is 0.
TEST(KorhostCli, ShellEndsAtQuitOrExitWrittenAnyWay) {
  for (const char* quit : {"quit", "exit", "quit   ", "\tquit", "quit # done", "exit\r"}) {
    const std::string input = WriteScript("cli_quit.txt", std::string("echo one\n") + quit + "\necho never\n");
    std::string errors;
    const Result r = Korhost("shell --renderer off < '" + input + "'", &errors);
    EXPECT_EQ(r.status, 0) << quit;
    EXPECT_EQ(r.output, "one\n") << quit;
    EXPECT_EQ(errors, "") << quit;
  }
  const std::string input = WriteScript("cli_quit.txt", "quit now\necho after\n");
  std::string errors;
  const Result r = Korhost("shell --renderer off < '" + input + "'", &errors);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "after\n");
  EXPECT_EQ(errors, "shell:1: quit: unexpected argument 'now' (usage: quit | exit)\n");
}

// Some editors start a UTF-8 file with a byte order mark: it is no part of the first command.
// Anywhere else it is a bad line as any other stray byte is.
TEST(KorhostCli, AByteOrderMarkStartingAScriptIsSkipped) {
  const std::string marked = WriteScript("cli_bom.kor", "\xEF\xBB\xBF" "echo one\n");
  const std::string later = WriteScript("cli_bom_later.kor", "echo one\n\xEF\xBB\xBF" "echo two\n");
  for (const char* form : {"script --renderer off ", "shell --renderer off < "}) {
    std::string errors;
    Result r = Korhost(form + ("'" + marked + "'"), &errors);
    EXPECT_EQ(r.status, 0) << form << errors;
    EXPECT_EQ(r.output, "one\n") << form;
    r = Korhost(form + ("'" + later + "'"), &errors);
    EXPECT_EQ(r.status, 2) << form;
    EXPECT_NE(errors.find(":2: unknown command"), std::string::npos) << form << errors;
  }
}

TEST(KorhostCli, DemoRunsAndIsDeterministic) {
  std::string errors;
  const Result first = Korhost("demo --renderer off", &errors);
  EXPECT_EQ(first.status, 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_NE(first.output.find("RayTracingToggleHdr"), std::string::npos);
  // The log dialog's picture, with a configuration record taken in at 1.5 s.
  EXPECT_NE(first.output.find("+- log dialog 1 "), std::string::npos) << first.output;
  EXPECT_NE(first.output.find("[00:00:01][Config]Config: renderer: Nuvelar CPU"), std::string::npos)
      << first.output;
  // The demo's step 7 shows what its caption promises: the start line, and the progress in
  // labels and bar.
  for (const char* shown : {"[00:00:01][Info]Render started render01", "Progress:  25%",
                            "[#####---------------] 1250/5000"})
    EXPECT_NE(first.output.find(shown), std::string::npos) << shown;
  EXPECT_EQ(Korhost("demo --renderer off").output, first.output);
}

}  // namespace

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A directory of its own for a run that writes files (ctest runs tests side by side).
std::string FreshDirectory(const std::string& name) {
  const std::string dir = ::testing::TempDir() + "korhost_" + name + "_" + std::to_string(getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

constexpr const char* kRenderScript =
    "load\nlayout L\nwindow A\nworkshop\nselect NuvelarRenderingLog\nselect LocalNuvelarToggle\n"
    "advance 700\ndump\nshow dialog 1\nsave A a.png\nselect RayTracingToggleHdr\nadvance 200\ndump\n";

// The same script twice, in two places: the same output, dumps and PNG bytes.
TEST(KorhostCli, ScriptRendersTheSameDumpsAndPngBytesEveryTime) {
  std::vector<std::pair<std::string, std::string>> runs;
  for (const char* name : {"first", "second"}) {
    const std::string dir = FreshDirectory(std::string("render_") + name);
    std::ofstream(dir + "/r.kor") << kRenderScript;
    const std::string command = "cd '" + dir + "' && '" + VRTTC_KORHOST + "' script r.kor";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << output;
    runs.emplace_back(output, ReadBytes(dir + "/a.png"));
    std::filesystem::remove_all(dir);
  }
  EXPECT_EQ(runs[0].first, runs[1].first);
  EXPECT_EQ(runs[0].second, runs[1].second);
  EXPECT_EQ(runs[0].second.substr(0, 4), "\x89PNG");
  EXPECT_NE(runs[0].first.find("\"render\":{\"rendering\":true,\"shows\":\"render\",\"passes\":7,\"target\":32,\"error\":null,\"resolution\":\"160x90\"}"),
            std::string::npos)
      << runs[0].first;
  EXPECT_NE(runs[0].first.find("\"render\":{\"rendering\":false,\"shows\":\"normal\",\"passes\":0"),
            std::string::npos);
  EXPECT_NE(runs[0].first.find("Renderer configuration: CPU, 2 threads"), std::string::npos);
}

// --renderer off: the view-mode bit only, a dump without render member, nothing to save.
TEST(KorhostCli, RendererOffKeepsTheModuleAlone) {
  const std::string script = WriteScript("cli_off.kor", std::string(kRenderScript));
  std::string errors;
  const Result r = Korhost("script --renderer off '" + script + "'", &errors);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output.find("\"render\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"raytracing\":true"), std::string::npos);
  EXPECT_EQ(errors, script + ":10: the renderer is off (--renderer off)\n");
  for (const char* arguments : {"--renderer maybe script x.kor", "--threads 0 script x.kor",
                                "--threads 2x script x.kor", "--fast script x.kor",
                                "--scene /no/such/scene.obj script x.kor"})
    EXPECT_EQ(Korhost(arguments).status, 2) << arguments;
}

// --scene renders another scene: the same script saves another image.
TEST(KorhostCli, SceneOptionRendersTheGivenObjFile) {
  const std::string room = std::string(VRTTC_TEST_SOURCE_DIR) + "/renderer/data/room.obj";
  std::vector<std::string> images;
  for (const std::string& option : {std::string(), "--scene '" + room + "' "}) {
    const std::string dir = FreshDirectory("scene");
    std::ofstream(dir + "/s.kor") << "load\nlayout L\nwindow A\nworkshop\nselect LocalNuvelarToggle\n"
                                     "advance 300\nsave A s.png\n";
    const std::string command = "cd '" + dir + "' && '" + VRTTC_KORHOST + "' " + option + "script s.kor";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    images.push_back(ReadBytes(dir + "/s.png"));
    std::filesystem::remove_all(dir);
  }
  EXPECT_EQ(images[1].substr(0, 4), "\x89PNG");
  EXPECT_NE(images[0], images[1]);
}

// What the scene's loader changed is said on standard error and in the render's log.
TEST(KorhostCli, SceneWarningsReachTheOutputAndTheLog) {
  const std::string bright = std::string(VRTTC_TEST_SOURCE_DIR) + "/renderer/data/bright.obj";
  const std::string script = WriteScript("cli_warn.kor", "load\nlayout L\nwindow A\nworkshop\n"
                                         "select NuvelarRenderingLog\nselect LocalNuvelarToggle\n"
                                         "advance 300\nshow dialog 1\n");
  std::string errors;
  const Result r = Korhost("--scene '" + bright + "' script '" + script + "'", &errors);
  EXPECT_EQ(r.status, 0) << errors;
  const std::string warning = "bright.mtl:3: a colour outside 0 to 1 clamped into it (2 times)";
  EXPECT_NE(errors.find("korhost: warning: "), std::string::npos) << errors;
  EXPECT_NE(errors.find(warning), std::string::npos) << errors;
  EXPECT_NE(r.output.find("[Warning]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
}

// A distributed render that fails with no log dialog open: the window keeps the renderer's
// error, in show window and the dump, until its next image. (The port is one no server can
// have, so that the failure needs no connection.)
TEST(KorhostCli, TheWindowSaysTheRenderersLastErrorUntilItsNextImage) {
  const std::string script = WriteScript(
      "cli_last_error.kor", "load\nlayout L\nwindow A\nworkshop\nset hostname 127.0.0.1\nset port 70000\n"
                            "set distributed on\nselect RayTracingToggleHdr\nadvance 300\nshow window A\ndump\n"
                            "echo SPLIT\nset distributed off\nadvance 300\nshow window A\ndump\n");
  std::string errors;
  const Result r = Korhost("script '" + script + "'", &errors);
  ASSERT_EQ(r.status, 0) << errors;
  const std::string failed = "Distributed rendering needs a render server: a host name and a port from 1 to 65535 "
                             "host: 127.0.0.1 port: 70000";
  const std::size_t split = r.output.find("SPLIT\n");
  ASSERT_NE(split, std::string::npos) << r.output;
  const std::string before = r.output.substr(0, split), after = r.output.substr(split);
  EXPECT_NE(before.find("window A: normal display, 0 of 32 passes\nwindow A: last error: " + failed + "\n"),
            std::string::npos) << before;
  EXPECT_NE(before.find("\"target\":32,\"error\":\"" + failed + "\","), std::string::npos) << before;
  EXPECT_EQ(after.find("last error"), std::string::npos) << after;
  EXPECT_NE(after.find("\"target\":32,\"error\":null,"), std::string::npos) << after;
}

// A value in a message is cut after 80 characters, with its length: a script's word, and a host
// name in the renderer's error (the settings keep it whole).
TEST(KorhostCli, AHugeValueIsCutInMessages) {
  const std::string huge(100000, 'h');
  const std::string cut = std::string(80, 'h') + "...(100000 characters)";
  struct Case {
    std::string script;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"load\nlayout L\nwindow A\nworkshop\nselect " + huge + "\n", 2, "unknown header '" + cut + "'"},
      {"echo\nset port " + huge + "\n", 2, "malformed port '" + cut + "'"},
      {"load\nlayout L\nwindow A\nworkshop\nset hostname " + huge + "\nset port 70000\nset distributed on\n"
       "select RayTracingToggleHdr\nadvance 200\ndump\n", 0, "host: " + cut + " port: 70000"},
  };
  for (const Case& c : cases) {
    std::string errors;
    const Result r = Korhost("script '" + WriteScript("cli_huge.kor", c.script) + "'", &errors);
    EXPECT_EQ(r.status, c.status) << errors.substr(0, 300);
    const std::string all = r.output + errors;
    EXPECT_NE(all.find(c.says), std::string::npos) << c.says.substr(0, 100);
    EXPECT_EQ(all.find(std::string(81, 'h') + "..."), std::string::npos);
  }
}

// The demo in a few seconds, without a terminal: every step, the honest GPU warning, a PNG of
// the scene (not a flat image) where it says.
TEST(KorhostCli, FastDemoWatchesARenderAndSavesAPng) {
  const std::string dir = FreshDirectory("demo");
  const std::string command = "cd '" + dir + "' && '" + VRTTC_KORHOST + "' demo --fast 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;
  for (const char* shown :
       {"== 2. The user opens the ray-tracing log", "Renderer configuration: CPU, ", "window A: render, 32 of 32 passes",
        "[Warning]GPU rendering asked, but no GPU device is available: rendering on the CPU",
        "window B: render, 32 of 32 passes", "Progress [####################] 5000/5000"})
    EXPECT_NE(output.find(shown), std::string::npos) << shown << "\n" << output;
  EXPECT_EQ(output.find("\x1b["), std::string::npos) << "no terminal codes without a terminal";
  EXPECT_EQ(output.rfind("== 1. ", 0), 0u) << "the first step opens the output\n" << output;
  const std::string png = std::filesystem::canonical(dir).string() + "/korhost-demo.png";
  EXPECT_NE(output.find("The image of window B after 32 passes is at " + png + "\n"), std::string::npos) << output;
  const std::string bytes = ReadBytes(png);
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
  // The picture of the final image shows light and shade: many different characters.
  const std::size_t last = output.rfind("window B: render, 32 of 32 passes");
  const std::string picture = output.substr(last, output.find("==", last) - last);
  EXPECT_GE(std::set<char>(picture.begin(), picture.end()).size(), 8u) << picture;
  std::filesystem::remove_all(dir);
}

// The shell at a terminal: a bad line, help, ray tracing toggled on, exit.
TEST(KorhostCli, ShellAtAPseudoTerminal) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(VRTTC_KORHOST, VRTTC_KORHOST, "shell", "--renderer", "off", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  std::size_t cursor = 0;  // what the checks so far have read up to
  // Reads until `text` shows up after the cursor, or a few seconds pass; moves the cursor past it.
  auto until = [&](const std::string& text) {
    for (int i = 0; i < 500 && seen.find(text, cursor) == std::string::npos; ++i) {
      pollfd p{terminal, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        char buffer[4096];
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
    const std::size_t at = seen.find(text, cursor);
    if (at == std::string::npos) return false;
    cursor = at + text.size();
    return true;
  };
  auto type = [&](const std::string& line) { ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size())); };
  EXPECT_TRUE(until("korhost> "));
  type("frobnicate\r");
  EXPECT_TRUE(until("shell:1: unknown command 'frobnicate'"));
  type("help\r");
  EXPECT_TRUE(until("select HEADER"));
  EXPECT_TRUE(until("korhost> "));
  for (const char* line : {"load\r", "layout L\r", "window A\r", "workshop\r", "select LocalNu\t\r"}) {
    type(line);  // the last: Tab completes the header's name
    EXPECT_TRUE(until("korhost> ")) << line;
  }
  type("show windows\r");
  EXPECT_TRUE(until("| ON "));
  type("exit\r");
  int status = -1;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
}

// korhost on a pseudo-terminal of the given size, read as the user would see it.
class Terminal {
 public:
  // `environment`: NAME=VALUE set in korhost's; `folder`: its current folder (empty: this one's).
  Terminal(const std::vector<std::string>& arguments, unsigned short rows = 24, unsigned short columns = 80,
           const std::vector<std::string>& environment = {}, const std::string& folder = {}) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    _child = forkpty(&_fd, nullptr, nullptr, &size);
    if (_child == 0) {
      for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
      if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
      std::vector<char*> argv{const_cast<char*>(VRTTC_KORHOST)};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VRTTC_KORHOST, argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (_child > 0 && Wait(0) == -1) {
      kill(_child, SIGKILL);
      Wait(5000);
    }
    if (_fd >= 0) close(_fd);
  }
  bool Started() const { return _child > 0; }
  // Reads until `text` shows up after what earlier calls consumed, or `ms` pass.
  bool Until(const std::string& text, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (_seen.find(text, _cursor) == std::string::npos && std::chrono::steady_clock::now() < deadline)
      if (!ReadSome(10)) break;
    const std::size_t at = _seen.find(text, _cursor);
    if (at == std::string::npos) return false;
    _cursor = at + text.size();
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(_fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  void Signal(int signal) { kill(_child, signal); }
  // The exit status once it ended within `ms`, else -1; reads what is left meanwhile.
  int Wait(int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int status = 0;
      if (_child > 0 && waitpid(_child, &status, WNOHANG) == _child) {
        while (ReadSome(0)) {}
        _child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= deadline) return -1;
      ReadSome(10);
    }
  }
  const std::string& Seen() const { return _seen; }
  std::string Since() const { return _seen.substr(_cursor); }

 private:
  bool ReadSome(int ms) {
    pollfd p{_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return ms > 0;
    char buffer[4096];
    const ssize_t n = read(_fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    _seen.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  pid_t _child = -1;
  int _fd = -1;
  std::string _seen;
  std::size_t _cursor = 0;
};

// Ctrl-C at a terminal does what shells do: the line typed is dropped for a new prompt, a long
// advance ends at once with the prompt back, and the session goes on until exit.
TEST(KorhostCli, CtrlCInTheShellAtATerminal) {
  Terminal terminal({"shell", "--renderer", "off"});
  ASSERT_TRUE(terminal.Started());
  ASSERT_TRUE(terminal.Until("Type load to load the module, help for the commands")) << terminal.Seen();
  ASSERT_TRUE(terminal.Until("korhost> ")) << terminal.Seen();
  terminal.Type("echo dropped");
  ASSERT_TRUE(terminal.Until("echo dropped"));
  terminal.Type("\x03");  // the terminal turns it into SIGINT
  EXPECT_TRUE(terminal.Until("^C")) << terminal.Seen();
  EXPECT_TRUE(terminal.Until("korhost> ")) << terminal.Seen();
  terminal.Type("load\r");
  EXPECT_TRUE(terminal.Until("korhost> "));
  terminal.Type("advance 3600000\r");
  ASSERT_TRUE(terminal.Until("advance 3600000"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto interrupted = std::chrono::steady_clock::now();
  terminal.Signal(SIGINT);
  EXPECT_TRUE(terminal.Until("interrupted", 2000)) << terminal.Seen();
  EXPECT_TRUE(terminal.Until("korhost> ", 2000)) << terminal.Seen();
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(2));
  terminal.Type("echo after\r");
  EXPECT_TRUE(terminal.Until("after\r\n"));
  terminal.Type("exit\r");
  EXPECT_EQ(terminal.Wait(5000), 0) << terminal.Seen();
  EXPECT_EQ(terminal.Seen().find("dropped\r\n"), std::string::npos) << "the dropped line ran: " << terminal.Seen();
}

// Without a terminal SIGINT ends the session, waiting for a line or in advance: the module is
// unloaded and the status is 130.
TEST(KorhostCli, SigintWithoutATerminalUnloadsAndExits130) {
  for (const char* input : {"load\necho ready\n", "load\necho ready\nadvance 3600000\n"}) {
    SCOPED_TRACE(input);
    int toShell[2], fromShell[2];
    ASSERT_EQ(pipe(toShell), 0);
    ASSERT_EQ(pipe(fromShell), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(toShell[0], 0);
      dup2(fromShell[1], 1);
      dup2(fromShell[1], 2);
      for (int fd : {toShell[0], toShell[1], fromShell[0], fromShell[1]}) close(fd);
      execl(VRTTC_KORHOST, VRTTC_KORHOST, "shell", "--renderer", "off", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toShell[0]);
    close(fromShell[1]);
    ASSERT_EQ(write(toShell[1], input, std::strlen(input)), static_cast<ssize_t>(std::strlen(input)));
    // Once "ready" is out the shell takes interrupts; the input stays open.
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while (output.find("ready\n") == std::string::npos && (n = read(fromShell[0], buffer, sizeof buffer)) > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the advance
    kill(child, SIGINT);
    while ((n = read(fromShell[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(toShell[1]);
    close(fromShell[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status << " " << output;
    EXPECT_NE(output.find("shell: interrupted: the module is unloaded"), std::string::npos) << output;
  }
}

// The demo on a terminal of 80x24 fits it: every frame has the step's title and the checked
// headers, no line wider and no frame taller than the terminal, and no internal words. Colour
// only where the terminal takes it; TERM=dumb gets the step pictures without escapes.
TEST(KorhostCli, TheDemoFitsA80x24Terminal) {
  struct Case {
    std::string environment;
    bool redrawn;
    bool coloured;
  };
  for (const Case& c : {Case{"TERM=xterm", true, true}, Case{"NO_COLOR=1", true, false},
                        Case{"TERM=dumb", false, false}}) {
    SCOPED_TRACE(c.environment);
    const std::string dir = FreshDirectory("demo_fit");
    std::vector<std::string> environment = {"NO_COLOR=", "TERM=xterm"};
    environment.push_back(c.environment);
    Terminal terminal({"demo", "--fast"}, 24, 80, environment, dir);
    ASSERT_TRUE(terminal.Started());
    ASSERT_EQ(terminal.Wait(120000), 0) << terminal.Seen();
    std::string seen = terminal.Seen();
    std::erase(seen, '\r');
    const std::size_t trailer = seen.find("The image of window B");
    ASSERT_NE(trailer, std::string::npos) << seen;
    EXPECT_EQ(seen.find("\x1b[38;2;") != std::string::npos, c.coloured);
    EXPECT_EQ(seen.find('\x1b') != std::string::npos, c.redrawn);
    EXPECT_EQ(seen.find("drain time-out"), std::string::npos);
    EXPECT_EQ(seen.find("height: 4 rows"), std::string::npos);
    if (!c.redrawn) continue;
    std::vector<std::string> frames;
    for (std::size_t at = seen.find("\x1b[H\x1b[J"); at != std::string::npos && at < trailer;) {
      const std::size_t next = seen.find("\x1b[H\x1b[J", at + 1);
      frames.push_back(seen.substr(at + 6, std::min(next, trailer) - at - 6));
      at = next;
    }
    ASSERT_GE(frames.size(), 4u) << seen;
    for (const std::string& frame : frames) {
      std::size_t lines = 0, widest = 0;
      std::istringstream in(frame);
      for (std::string line; std::getline(in, line); ++lines) {
        // What shows: neither colour escapes nor the bytes after a UTF-8 sequence's first.
        std::size_t width = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '\x1b') {
            i = line.find('m', i);
            if (i == std::string::npos) break;
          } else if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            ++width;
          }
        }
        widest = std::max(widest, width);
      }
      EXPECT_LT(lines, 24u) << frame;
      EXPECT_LE(widest, 80u) << frame;
      EXPECT_EQ(frame.rfind("== ", 0), 0u) << frame;
      EXPECT_NE(frame.find("[x] RayTracingToggleHdr"), std::string::npos) << frame;
    }
    std::filesystem::remove_all(dir);
  }
}

}  // namespace

// The korhost program end to end: help, exit statuses, messages on standard error, the demo.
#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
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
  EXPECT_NE(runs[0].first.find("\"render\":{\"rendering\":true,\"shows\":\"render\",\"passes\":7,\"target\":32}"),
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

}  // namespace

// The korhost program end to end: help, exit statuses, messages on standard error, the demo.
#include "ScriptRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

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
  // Step 7 shows what its caption promises: the start line, and the progress in labels and bar.
  for (const char* shown : {"[00:00:01][Info]Render started render01", "Progress:  25%",
                            "[#####---------------] 1250/5000"})
    EXPECT_NE(first.output.find(shown), std::string::npos) << shown;
  EXPECT_EQ(Korhost("demo --renderer off").output, first.output);
}

}  // namespace

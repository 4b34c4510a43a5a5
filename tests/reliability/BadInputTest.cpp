// What a person may hand korhost that is wrong or odd: script lines, environment values,
// settings out of range, very long texts, files that are not there. Each gets a clear message
// or a defined result, and never a crash.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Outcome {
  int status = -1;  // -1: korhost did not exit normally (a crash)
  std::string out;
  std::string err;
};

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "korhost_bad_input_" + std::to_string(getpid()) + "_" + name;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs korhost with `environment` (NAME=VALUE words) and `arguments`, a script written to a
// file standing for SCRIPT in them.
Outcome Korhost(const std::string& environment, const std::string& arguments, const std::string& script) {
  const std::string scriptPath = TempPath("script.kor");
  std::ofstream(scriptPath, std::ios::binary) << script;
  std::string args = arguments;
  for (std::size_t at; (at = args.find("SCRIPT")) != std::string::npos;) args.replace(at, 6, "'" + scriptPath + "'");
  const std::string outPath = TempPath("out.txt"), errPath = TempPath("err.txt");
  const std::string command = "env " + environment + " '" + VRTTC_KORHOST + "' " + args + " >'" +
                              outPath + "' 2>'" + errPath + "' </dev/null";
  const int raw = std::system(command.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = Slurp(outPath);
  o.err = Slurp(errPath);
  return o;
}

struct BadInput {
  const char* name;
  std::string environment;
  std::string arguments;
  std::string script;
  int status;
  const char* err;  // part of standard error ("" when nothing may be written there)
  const char* out;  // part of standard output ("" for no expectation)
  const char* notOut = "";  // what standard output must not hold ("" for no expectation)
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, GetsAClearMessageOrADefinedResult) {
  const BadInput& c = GetParam();
  const Outcome o = Korhost(c.environment, c.arguments, c.script);
  ASSERT_NE(o.status, -1) << "korhost crashed: " << o.err;
  EXPECT_EQ(o.status, c.status) << o.err;
  std::string err = c.err;  // SCRIPT_LINE stands for the script's path as messages name it
  for (std::size_t at; (at = err.find("SCRIPT_LINE")) != std::string::npos;)
    err.replace(at, 11, TempPath("script.kor"));
  if (!err.empty()) {
    EXPECT_NE(o.err.find(err), std::string::npos) << o.err;
  } else {
    EXPECT_EQ(o.err, "");
  }
  if (*c.out) {
    EXPECT_NE(o.out.find(c.out), std::string::npos) << o.out.substr(0, 2000);
  }
  if (*c.notOut) {
    EXPECT_EQ(o.out.find(c.notOut), std::string::npos) << o.out.substr(0, 2000);
  }
}

const std::string kLongHostname(100000, 'h');
const std::string kSession = "load\nlayout L\nwindow A\nworkshop\n";
// A session whose log dialog for A is on screen; `dump` then lists it as dialog 1.
const std::string kShownDialog = kSession + "select NuvelarRenderingLog\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        // Settings out of range.
        BadInput{"NegativePort", "", "script SCRIPT", kSession + "set port -1\n", 2,
                 "SCRIPT_LINE:5: malformed port '-1': expected a whole number from 0 to 4294967295", ""},
        BadInput{"HugePort", "", "script SCRIPT", kSession + "set port 99999999999999999999\n", 2,
                 "malformed port '99999999999999999999'", ""},
        BadInput{"PortWithSign", "", "script SCRIPT", "set port +5\n", 2, "malformed port '+5'", ""},
        BadInput{"LargestPortIsTaken", "", "script SCRIPT", kSession + "set port 4294967295\ndump\n", 0, "",
                 "\"port\":4294967295"},
        BadInput{"VeryLongHostnameIsTaken", "", "script SCRIPT",
                 kSession + "set hostname " + kLongHostname + "\nset port 5000\nset distributed on\n"
                 "select DistributedNuvelarToggle\ndump\n",
                 0, "", "\"hostname\":\"hhhhhhhh"},
        BadInput{"EmptyHostnameMakesTheDistributedHeadersUnavailable", "", "script SCRIPT",
                 kSession + "set hostname \"\"\nset port 5000\nset distributed on\nselect DistributedNuvelarToggle\n",
                 2, "header 'DistributedNuvelarToggle' is not available", ""},
        BadInput{"OddHardwareMode", "", "script SCRIPT", "set hardware quantum\n", 2,
                 "malformed hardware mode 'quantum': expected cpu or gpu", ""},
        BadInput{"HugeAdvance", "", "script SCRIPT", "advance 99999999999999999999\n", 2,
                 "advance: at most 3600000 ms at a time", ""},
        BadInput{"NotANumberProgress", "", "script SCRIPT", kSession + "log Progress t a b nan\n", 2,
                 "malformed progress 'nan'", ""},
        // Script lines that are no command.
        BadInput{"BinaryJunk", "", "script SCRIPT", std::string("\x01\x7f\xfe\xff\n"), 2, "unknown command '", ""},
        BadInput{"NulInALine", "", "script SCRIPT", std::string("echo a\0b\n", 9), 0, "", "a"},
        BadInput{"VeryLongLineRuns", "", "script SCRIPT", "echo " + std::string(1 << 20, 'x') + "\n", 0, "",
                 "xxxxxxxx"},
        BadInput{"ModuleOutsideItsFolder", "", "script SCRIPT", "load ../../etc/x\n", 2,
                 "invalid module name '../../etc/x': expected a name without '/'", ""},
        BadInput{"AbsoluteModulePath", "", "script SCRIPT", "load /tmp/libx\n", 2, "invalid module name '/tmp/libx'",
                 ""},
        BadInput{"MalformedVariableName", "", "script SCRIPT", "env A=B c\n", 2, "malformed variable name 'A=B'", ""},
        // Environment values the module reads.
        BadInput{"RetentionNotANumberKeepsNothing", "NuvelarLogDialogMaxEntries=lots", "script SCRIPT",
                 kShownDialog + "log Info kept\nadvance 100\ndialog 1 filter 2\ndialog 1 filter 1\ndump\n", 0, "",
                 "\"editor\":[]", "kept"},
        BadInput{"RetentionBeyondTheIntRangeIsClamped", "NuvelarLogDialogMaxEntries=99999999999999999999",
                 "script SCRIPT", kShownDialog + "log Info kept\nadvance 100\ndialog 1 filter 2\ndialog 1 filter 1\ndump\n",
                 0, "", "kept"},
        BadInput{"NegativeRetentionKeepsEverything", "NuvelarLogDialogMaxEntries=-3", "script SCRIPT",
                 kShownDialog + "log Info one\nlog Info two\nadvance 100\ndialog 1 filter 2\ndialog 1 filter 1\ndump\n",
                 0, "", "two"},
        BadInput{"LogHeaderSwitchedOffByTheEnvironment", "VisNuvelarEnableRayTracingLog=", "script SCRIPT",
                 kSession + "select NuvelarRenderingLog\n", 2, "unknown header 'NuvelarRenderingLog'", ""},
        // Files and folders that are not what they should be.
        BadInput{"UnknownScriptFile", "", "script /nonexistent/x.kor", "", 2, "/nonexistent/x.kor: cannot be read", ""},
        BadInput{"FolderAsScript", "", "script /tmp", "", 2, "/tmp: cannot be read", ""},
        BadInput{"UnknownModulesFolder", "", "--modules /nonexistent script SCRIPT", "load\n", 2,
                 "--modules /nonexistent: not a directory", ""},
        BadInput{"UnknownResourcesFolder", "", "--resources /nonexistent script SCRIPT", kShownDialog + "dump\n", 2,
                 "--resources /nonexistent: not a directory", ""},
        BadInput{"UnknownCommand", "", "frobnicate", "", 2, "frobnicate", ""}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace

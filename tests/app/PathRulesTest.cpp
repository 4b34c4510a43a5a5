// File arguments of script lines stay inside their folder, whatever the argument says.
#include "PathRules.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Checks korhost::ConfineToFolder and IsPlainName, which decide whether a script's argument may
// name a file or a module. SetUp builds a real temporary folder with a subfolder and two links,
// since the answer depends on where links lead, and TearDown deletes it. A table then gives
// arguments with the expected verdict and, for refusals, part of the message.
class PathRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable string, and
    // it holds the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "korhost-paths-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    _folder = pattern;
    fs::create_directory(_folder / "sub");
    // The link leads to the parent of _folder, so "out/picture.png" looks confined as text and is
    // refused only once the link is followed.
    fs::create_directory_symlink(fs::temp_directory_path(), _folder / "out");
    fs::create_directory_symlink(_folder / "sub", _folder / "in");
  }
  // remove_all deletes the links themselves and does not follow them, so the temporary directory
  // behind "out" survives.
  void TearDown() override { fs::remove_all(_folder); }
  fs::path _folder;
};

struct PathCase {
  const char* argument;
  bool confined;
  const char* why;  // part of the message when refused
};

TEST_F(PathRulesTest, FileArgumentsAreKeptInTheirFolder) {
  const PathCase cases[] = {
      {"picture.png", true, ""},
      {"sub/picture.png", true, ""},
      {"sub/../picture.png", true, ""},
      {"in/picture.png", true, ""},  // a link that stays inside
      {"new/deeper/picture.png", true, ""},
      {"../picture.png", false, "leads out of"},
      {"sub/../../picture.png", false, "leads out of"},
      {"/tmp/picture.png", false, "not an absolute path"},
      {"out/picture.png", false, "leads out of"},  // a link that points elsewhere
      {".", false, "leads out of"},
      {"", false, "not an empty word"},
  };
  for (const PathCase& c : cases) {
    std::string resolved, why;
    EXPECT_EQ(korhost::ConfineToFolder(_folder.string(), c.argument, resolved, why), c.confined)
        << c.argument << ": " << why;
    if (c.confined) {
      // The folder is made canonical first because the temporary path may itself run through a
      // link.
      const fs::path inside = fs::path(resolved).lexically_relative(fs::weakly_canonical(_folder));
      EXPECT_NE(inside.begin()->string(), "..") << resolved;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.argument << ": " << why;
    }
  }
  std::string resolved, why;
  // The explicit length keeps the NUL in the string; a const char* argument, as in the table,
  // would end at "a".
  EXPECT_FALSE(korhost::ConfineToFolder(_folder.string(), std::string("a\0b", 3), resolved, why));
  EXPECT_NE(why.find("NUL"), std::string::npos);
}

TEST(PathRules, ANameIsOneEntryOfItsFolder) {
  std::string why;
  EXPECT_TRUE(korhost::IsPlainName("VisRayTracingToggleCommand", why));
  EXPECT_TRUE(korhost::IsPlainName("lib..odd", why));  // dots inside a name stay in the folder
  for (const std::string& name : {std::string(), std::string("."), std::string(".."),
                                  std::string("../x"), std::string("/abs/x"), std::string("a/b"),
                                  std::string("a\0b", 3)})
    EXPECT_FALSE(korhost::IsPlainName(name, why)) << name;
}

}  // namespace

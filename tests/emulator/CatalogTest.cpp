// Message catalogs: key = value files with odd lines and bytes, parameters, missing files and keys.
#include "KORMsgCatalog.h"
#include "ModuleFixture.h"
#include "koremu/Host.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes a message catalog into a temporary directory of its own, points the host's resource
// directory there and checks the texts that KORMsgCatalog::BuildMessage finds in it. The fixture
// writes the catalog anew before each test and removes the directory afterwards, so a test may
// overwrite or delete files freely. Build passes the fixed default "DEFAULT", so that word as a
// result means no text was found. The parameterized test looks up single lines of the constant,
// and the other two cover substitution and files that are odd or change between look-ups.
const char* const kCatalog =
    "\xEF\xBB\xBF"
    "First = one\n"
    "# a comment = not a text\n"
    "   # an indented comment\n"
    "\n"
    "   \n"
    "Plain = Hello\n"
    "Spaced   =    Value with trailing   \n"
    "NoEquals line\n"
    "= no key\n"
    "Empty =\n"
    "Dup = first\n"
    "Dup = second\n"
    "Eq = a = b\n"
    "Utf = \xC3\x9Cn\xC3\xAF c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC\n"
    "Crlf = windows\r\n"
    "Params = /P1 and /P2 (/P10) /P3 /Px\n"
    "Tab\t=\tTabbed\n"
    "\xFF\xFE = odd key\n"
    "Odd = \xC3\x28 bytes\n"
    "Last = no newline at the end";

class CatalogTest : public vrttc_test::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The process id in the name keeps test programs running at the same time out of each other's
    // files.
    dir = fs::temp_directory_path() / ("emucore_catalogs_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Write("Cat", kCatalog);
    koremu::SetResourceDirectory(dir.string());
  }
  void TearDown() override {
    fs::remove_all(dir);
    HostTest::TearDown();
  }
  // Binary mode keeps the "\r\n" and the odd bytes exactly as given. The stream is a temporary, so
  // it is flushed and closed at the end of the statement, before a look-up can read the file.
  void Write(const std::string& catalog, const std::string& content) {
    std::ofstream(dir / (catalog + ".catalog"), std::ios::binary) << content;
  }

  fs::path dir;
};

// An empty vector is passed as a null array with count 0, which is how a call without parameters
// looks.
std::string Build(const char* catalog, const char* key, std::vector<KORUnicodeString> params = {}) {
  return KORMsgCatalog::BuildMessage(catalog, key, params.empty() ? nullptr : params.data(),
                                     static_cast<int>(params.size()), "DEFAULT")
      .ConvertToChar();
}

struct Lookup {
  const char* catalog;
  const char* key;
  const char* expected;
};

// Readable test names: the key, with bytes outside printable ASCII as hex.
void PrintTo(const Lookup& lookup, std::ostream* out) {
  std::string text = std::string(lookup.catalog) + ":" + lookup.key;
  // Reading the bytes as unsigned char matters: a negative char would be widened to a long hex
  // number, and 0xC3 would no longer print as \xc3. The key "\xFF\xFE" in Cat prints as
  // Cat:\xff\xfe.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      *out << c;
    } else {
      *out << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    }
  }
}

class CatalogLookupTest : public CatalogTest, public ::testing::WithParamInterface<Lookup> {};

TEST_P(CatalogLookupTest, TextOrDefault) {
  EXPECT_EQ(Build(GetParam().catalog, GetParam().key), GetParam().expected) << GetParam().key;
}

// "Empty" expects an empty text, not the default, since its key exists. "Spaced" loses the blanks
// before its value but keeps the three after it, and "Eq" is split at its first equals sign.
INSTANTIATE_TEST_SUITE_P(
    Lines, CatalogLookupTest,
    ::testing::Values(Lookup{"Cat", "First", "one"},  // after a byte-order mark
                      Lookup{"Cat", "Plain", "Hello"},
                      Lookup{"Cat", "Spaced", "Value with trailing   "},
                      Lookup{"Cat", "NoEquals line", "DEFAULT"},
                      Lookup{"Cat", "# a comment", "DEFAULT"},
                      Lookup{"Cat", "", "DEFAULT"},
                      Lookup{"Cat", "Empty", ""},
                      Lookup{"Cat", "Dup", "second"},
                      Lookup{"Cat", "Eq", "a = b"},
                      Lookup{"Cat", "Utf", "\xC3\x9Cn\xC3\xAF c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"},
                      Lookup{"Cat", "Crlf", "windows"},
                      Lookup{"Cat", "Tab", "Tabbed"},
                      Lookup{"Cat", "\xFF\xFE", "odd key"},
                      Lookup{"Cat", "Odd", "\xC3\x28 bytes"},
                      Lookup{"Cat", "Last", "no newline at the end"},
                      Lookup{"Cat", "Missing", "DEFAULT"},
                      Lookup{"Absent", "Plain", "DEFAULT"},
                      Lookup{"../Cat", "Plain", "DEFAULT"},  // a name, never a path
                      Lookup{"", "Plain", "DEFAULT"}));

TEST_F(CatalogTest, ParametersAreSubstitutedOnceEach) {
  // With two parameters /P10 is read as /P1 followed by a plain 0, hence "x0", while /P3 has no
  // parameter and stays as written.
  EXPECT_EQ(Build("Cat", "Params", {"x", "y"}), "x and y (x0) /P3 /Px");
  // A parameter's own text is not substituted again.
  EXPECT_EQ(Build("Cat", "Params", {"/P2", "\xC3\xA9"}), "/P2 and \xC3\xA9 (/P20) /P3 /Px");
  // With ten parameters the same /P10 names the tenth one, so the longer number wins over /P1 and
  // a 0.
  std::vector<KORUnicodeString> ten(10, KORUnicodeString("p"));
  ten[9] = "ten";
  EXPECT_EQ(Build("Cat", "Params", ten), "p and p (ten) p /Px");
  EXPECT_EQ(Build("Cat", "Params"), "/P1 and /P2 (/P10) /P3 /Px");
  // The count of 3 goes with a null array here, and the default text comes back with its /P1
  // untouched.
  EXPECT_EQ(KORMsgCatalog::BuildMessage("Cat", "Missing", nullptr, 3, "/P1 stays").ConvertToChar(),
            std::string("/P1 stays"));
}

TEST_F(CatalogTest, BinaryGarbageAndChangedFilesAreReadSafely) {
  std::string garbage;
  // 7919 is odd, so every 256 steps produce each byte value once, line feeds and zero bytes
  // included. The largest product, 4095 * 7919, still fits an int.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  Write("Garbage", garbage);
  EXPECT_EQ(Build("Garbage", "Plain"), "DEFAULT");
  // A directory carrying a catalog's file name must count as no catalog.
  fs::create_directories(dir / "Folder.catalog");
  EXPECT_EQ(Build("Folder", "Plain"), "DEFAULT");

  // This look-up comes before the rewrite, so the next one shows that a catalog already read is
  // read again once its file differs, and the one after that that its texts go when the file does.
  EXPECT_EQ(Build("Cat", "Plain"), "Hello");
  Write("Cat", "Plain = Changed text\n");
  EXPECT_EQ(Build("Cat", "Plain"), "Changed text");
  fs::remove(dir / "Cat.catalog");
  EXPECT_EQ(Build("Cat", "Plain"), "DEFAULT");
  // An empty catalog is read once, and again when it has changed.
  Write("Empty", "");
  EXPECT_EQ(Build("Empty", "Plain"), "DEFAULT");
  EXPECT_EQ(Build("Empty", "Plain"), "DEFAULT");
  Write("Empty", "Plain = Filled\n");
  EXPECT_EQ(Build("Empty", "Plain"), "Filled");
}

}  // namespace

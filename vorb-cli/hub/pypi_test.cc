/*
 * Checks the pypi pieces against fixed cases: which addresses the set-up text uses, how package
 * names are normalised, which scope and name a new key gets, how much of an expiry time is kept,
 * and how the table pads and escapes its columns.
 */
#include "vorb-cli/hub/pypi.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vorb::cli {
namespace {

// Renders the set-up text for a parsed hub address into a string, so that the tests can search it.
std::string setup_text(const char* hub, const char* key, bool upload) {
  std::ostringstream out;
  print_pypi_setup(base::Url::parse(hub), key, upload, out);
  return out.str();
}

TEST(PrintPypiSetup, SchemeAndPortExceptInThePipLine) {
  // The whole block is compared in the end-to-end test of `pypi setup`.
  std::string text = setup_text("http://hub.test:8000/x", "<key>", true);
  size_t keys = 0;
  for (size_t at = text.find("<key>"); at != std::string::npos; at = text.find("<key>", at + 1)) {
    ++keys;
  }
  // Seven uses of the key: the uv password, the pip address, the netrc line and the poetry
  // credential, plus three in the upload section.
  EXPECT_EQ(keys, 7u);
  EXPECT_NE(text.find("url = \"http://hub.test:8000/pypi/simple/\""), std::string::npos);
  // The pip address keeps https and drops the port 8000 that the other addresses carry.
  EXPECT_NE(text.find("https://__token__:<key>@hub.test/pypi/simple/"), std::string::npos);
  EXPECT_NE(text.find("--publish-url http://hub.test:8000/pypi/legacy/ "), std::string::npos);
}

TEST(PrintPypiSetup, DefaultPortDropsAndReadKeysGetNoUploadSection) {
  std::string text = setup_text("https://hub.example:443/deep/path/", "k1", false);
  // Port 443 is the https default, so it drops, and the path "/deep/path/" is no part of the index
  // address.
  EXPECT_NE(text.find("url = \"https://hub.example/pypi/simple/\""), std::string::npos);
  EXPECT_NE(text.find("https://__token__:k1@hub.example/pypi/simple/"), std::string::npos);
  EXPECT_EQ(text.find("upload:"), std::string::npos);
  // Without upload the text ends at the poetry credential line.
  EXPECT_TRUE(text.ends_with("poetry config http-basic.vorb __token__ k1\n"));
}

TEST(NormalizePackageName, RunsOfSeparatorsAndCase) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"My_Package", "my-package"},
               {"foo..bar__baz", "foo-bar-baz"},
               {"-_pkg_-", "pkg"},
               {"Data.Tools", "data-tools"},
               {"A-b.C_d", "a-b-c-d"},
               {"My_Pkg.Name", "my-pkg-name"},
               {"", ""},
               {"._-", ""},
               {"Ünï_Çode", "ünï-çode"}};
  // Lower-casing reaches non-ASCII letters too: "Ü" becomes "ü".
  for (const auto& c : cases) EXPECT_EQ(normalize_package_name(c.in), c.out) << c.in;
}

TEST(KeyScope, PackageThenUploadThenRead) {
  struct Case {
    std::optional<std::string> package;
    bool upload;
    std::optional<std::string> name;
    const char* scope;
    const char* key_name;
  } cases[] = {
      {"My_Pkg.Name", false, {}, "pypi:upload:my-pkg-name", "PyPI upload: my-pkg-name"},
      {"x", true, {}, "pypi:upload:x", "PyPI upload: x"},
      {{}, true, "CI", "pypi:upload", "CI"},
      {{}, true, {}, "pypi:upload", "PyPI upload"},
      {{}, false, {}, "pypi:read", "PyPI install"},
  };
  for (const auto& c : cases) {
    KeyArgs args;
    args.package = c.package;
    args.upload = c.upload;
    args.name = c.name;
    // A package takes precedence over upload, and a given name replaces only the display name,
    // never the scope.
    KeyScope key = key_scope(args);
    EXPECT_EQ(key.scope, c.scope);
    EXPECT_EQ(key.name, c.key_name);
  }
}

TEST(KeyExpiryDate, DatePartOrTheWholeText) {
  EXPECT_EQ(key_expiry_date("2026-06-05T10:00:00Z"), "2026-06-05");
  EXPECT_EQ(key_expiry_date("2026-06"), "2026-06");
  EXPECT_EQ(key_expiry_date("2026-06-0é"), "2026-06-0é");  // the tenth byte starts "é"
}

// The longest name, 11 bytes, sets the name column; the 15-character version overflows its width
// of 10 and pushes the tier and owners right instead of being cut.
TEST(FormatPackageTable, WidthByBytesPaddingByCharacters) {
  EXPECT_EQ(format_package_table({{"a", "1.0", "public", "alice, bob"},
                                  {"abcdefghijk", "0.1.0-rc.1.long", "internal", ""},
                                  {std::nullopt, "-", "?", "carol"}}),
            "  a            1.0         public    owners: alice, bob\n"
            "  abcdefghijk  0.1.0-rc.1.long  internal  owners: \n"
            "  ?            -           ?         owners: carol\n");
  // No names at all: width 4. "é" is two bytes wide in the column but pads as one character.
  EXPECT_EQ(format_package_table({{std::nullopt, "1", "t", ""}}),
            "  ?     1           t         owners: \n");
  // With "é" and "b" the width is 2 bytes; "é" is one character, so both names get one blank
  // before the two-blank gap.
  EXPECT_EQ(format_package_table({{"é", "1", "t", ""}, {"b", "1", "t", ""}}),
            "  é   1           t         owners: \n"
            "  b   1           t         owners: \n");
  // What the hub sent is shown escaped, and the columns follow what is shown.
  EXPECT_EQ(
      format_package_table({{"ab\u202ecd", "1\n2", "t\u200b", "x\n  y"}, {"b", "1", "t", ""}}),
      "  ab\\u202ecd  1\\x0a2      t\\u200b   owners: x\\x0a  y\n"
      "  b           1           t         owners: \n");
}

}  // namespace
}  // namespace vorb::cli

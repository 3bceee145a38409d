/*
 * Tests which folders and packages a build may overwrite, and how a written listing is checked
 * against a folder or a package. Each parameterised case builds out/build from relative paths and
 * contents, may write a generated manifest.json, and compares is_replaceable_build with its
 * expected answer. Plain tests then cover missing paths and links, the refusal texts of
 * ReplaceableOutput, the pairing of a package with the build folder beside it, and recheck after
 * either side changes. The last tests give check_build_listing, check_build_folder and
 * write_package_file a BuildListing of sizes and BLAKE3 digests, and compare the first difference
 * each reports.
 */
#include "vorb-render/build_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/test_dir.h"
#include "vorb-render/manifest_listing.h"
#include "vorb-render/package.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

// Names two pages and one asset; the cases put page files under pages/ by "file" and asset files
// under assets/ by "path" to show that a listed file may be missing while any unlisted file makes
// the folder the user's.
constexpr const char* kManifest = R"({
  "schema": 1,
  "project": "notes",
  "pages": [{"path": "", "file": "index.html"}, {"path": "a/b", "file": "a/b.html"}],
  "assets": [{"path": "img/x.png", "size": 1}]
})";

// Concatenates `times` copies of `text` after reserving their total size; zero times gives an
// empty string. Example: repeat("}]", 2000) is 4000 characters.
std::string repeat(std::string_view text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// What vorb writes has no bound on a value's length: a page title, a glossary definition or the
// white space between two values may run to many megabytes, and the reader streams past them.
// Manifests of megabytes are made when their case runs, not when the cases are listed: every test
// of this program runs as a process of its own, and each would build them all.
std::string long_values_manifest() {
  // The title holds 3 << 20 = 3,145,728 x's, the pages array follows 2 << 20 = 2,097,152 spaces,
  // the page title repeats the 8-character escape text 1 << 18 = 262,144 times for 2,097,152
  // characters, and "n" is a number of 1 << 20 = 1,048,576 digits, about 8.4 MB in all. Its one
  // page names a.html, which the case puts under pages/.
  return R"({"schema": 1, "project": "p", "title": ")" + std::string(3 << 20, 'x') +
         R"(", "pages": [)" + std::string(2 << 20, ' ') + R"({"file": "a.html",
                      "title": ")" +
         repeat("\\u00e9\\n", 1 << 18) + R"("}], "assets": [], "n": )" + std::string(1 << 20, '7') +
         "}";
}
// 1 << 20 = 1,048,576 copies of "[1]," make a 4 MB array of tiny arrays closed by "[]", so the
// document is large through its count of values rather than any one value; its empty pages and
// assets lists fit an empty folder.
std::string small_values_manifest() {
  return R"({"schema": 1, "project": "p", "pages": [], "assets": [],
                      "x": [)" +
         repeat("[1],", 1 << 20) + "[]]}";
}

// One parameterised case: paths are relative to out/build, a path ending in "/" stands for an
// empty directory whose contents are ignored, and `replaceable` is the answer expected from
// is_replaceable_build.
struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
  bool replaceable;
  // Written after `files`, so it would replace a manifest.json listed there.
  std::string (*manifest)() = nullptr;  // when set, makes manifest.json's contents
};

// gtest prints a parameter through this overload, so failure messages show the case's name instead
// of the struct's bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ReplaceableBuildTest : public ::testing::TestWithParam<FolderCase> {};

// Creates out/build first, so the Empty case tests an existing, empty folder rather than a missing
// one; a manifest function, when set, is called only here, inside the running case.
TEST_P(ReplaceableBuildTest, OnlyWhatTheManifestAccountsFor) {
  base::TestDir dir("build-output");
  const fs::path build = dir / "out/build";
  fs::create_directories(build);
  for (const auto& [path, text] : GetParam().files) {
    // A trailing slash makes a directory and nothing else, which is how cases such as pages/mine/
    // build empty folders.
    if (path.ends_with("/")) {
      fs::create_directories(build / path);
    } else {
      dir.write(fs::path("out/build") / path, text);
    }
  }
  if (GetParam().manifest) dir.write("out/build/manifest.json", GetParam().manifest());
  EXPECT_EQ(is_replaceable_build(build), GetParam().replaceable);
}

// The cases read as rules: a folder holding only files its manifest lists is ours even when some
// are missing, while any other file or empty folder, a missing or unparsable manifest, another
// schema or a listing of the wrong shape makes it the user's. JSON must be strict down to numbers,
// escapes, UTF-8 and trailing text; long values are accepted, while nesting kManifestMaxDepth
// arrays deep is refused. The name lambda gives each instance its case's name, so names must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Folders, ReplaceableBuildTest,
    ::testing::Values(
        FolderCase{"Empty", {}, true},
        FolderCase{"WholeBuild",
                   {{"manifest.json", kManifest},
                    {"pages/index.html", "<p>"},
                    {"pages/a/b.html", "<p>"},
                    {"assets/img/x.png", "x"}},
                   true},
        FolderCase{
            "BuildMissingAFile", {{"manifest.json", kManifest}, {"pages/index.html", ""}}, true},
        FolderCase{"ManifestOnly", {{"manifest.json", kManifest}}, true},
        FolderCase{"UserSources", {{"src/main.c", "int main;"}}, false},
        FolderCase{"UserFileBesideABuild",
                   {{"manifest.json", kManifest}, {"pages/index.html", ""}, {"notes.txt", "mine"}},
                   false},
        FolderCase{"UnlistedPage", {{"manifest.json", kManifest}, {"pages/other.html", ""}}, false},
        FolderCase{
            "PageUnderAssets", {{"manifest.json", kManifest}, {"assets/index.html", ""}}, false},
        FolderCase{
            "EmptyFolderOfTheUser", {{"manifest.json", kManifest}, {"pages/mine/", ""}}, false},
        FolderCase{"LoneEmptyFolder", {{"keep/", ""}}, false},
        FolderCase{"PagesWithoutManifest", {{"pages/index.html", ""}}, false},
        FolderCase{"ManifestNotJson", {{"manifest.json", "{\"schema\": 1,"}}, false},
        FolderCase{
            "OtherSchema",
            {{"manifest.json", R"({"schema": 2, "project": "p", "pages": [], "assets": []})"}},
            false},
        FolderCase{"NoPagesList",
                   {{"manifest.json", R"({"schema": 1, "project": "p", "assets": []})"}},
                   false},
        FolderCase{"PageWithoutFile",
                   {{"manifest.json",
                     R"({"schema": 1, "project": "p", "pages": [{"path": ""}], "assets": []})"}},
                   false},
        FolderCase{"SomeoneElsesManifest",
                   {{"manifest.json", R"({"name": "app", "version": "1"})"}},
                   false},
        // The first of repeated keys counts, wherever the listing is.
        FolderCase{"RepeatedKeysFirstCounts",
                   {{"manifest.json", R"({"schema": 1, "schema": 2, "project": "p", "pages":
                      [{"file": "a.html", "file": 3}], "pages": 7, "assets": []})"},
                    {"pages/a.html", ""}},
                   true},
        FolderCase{"LaterSchemaDoesNotCount",
                   {{"manifest.json",
                     R"({"schema": 2, "schema": 1, "project": "p", "pages": [], "assets": []})"}},
                   false},
        FolderCase{"FileNamedOnlyDeeper",
                   {{"manifest.json", R"({"schema": 1, "project": "p", "pages": [],
                      "assets": [], "x": {"pages": [{"file": "a.html"}]}})"},
                    {"pages/a.html", ""}},
                   false},
        FolderCase{"PageThatIsNoRecord",
                   {{"manifest.json",
                     R"({"schema": 1, "project": "p", "pages": ["a.html"], "assets": []})"}},
                   false},
        FolderCase{"FileThatIsNoString",
                   {{"manifest.json",
                     R"({"schema": 1, "project": "p", "pages": [{"file": ["a"]}], "assets": []})"}},
                   false},
        FolderCase{
            "SchemaNotAnInteger",
            {{"manifest.json", R"({"schema": 1.0, "project": "p", "pages": [], "assets": []})"}},
            false},
        FolderCase{
            "TrailingText",
            {{"manifest.json", R"({"schema": 1, "project": "p", "pages": [], "assets": []} x)"}},
            false},
        FolderCase{
            "ByteOrderMark",
            {{"manifest.json",
              "\xEF\xBB\xBF{\"schema\": 1, \"project\": \"p\", \"pages\": [], \"assets\": []}"}},
            false},
        FolderCase{"LongValuesOfOurs", {{"pages/a.html", ""}}, true, long_values_manifest},
        FolderCase{"LargeDocumentOfSmallValues", {}, true, small_values_manifest},
        // The navigation nests two levels for every folder of a page's path.
        FolderCase{"DeepNavigationOfOurs",
                   {{"manifest.json", R"({"schema": 1, "project": "p", "nav": )" +
                                          repeat(R"([{"title": "t", "children": )", 2000) + "[]" +
                                          repeat("}]", 2000) + R"(, "pages": [], "assets": []})"}},
                   true},
        FolderCase{"NestingPastTheBound",
                   {{"manifest.json", R"({"schema": 1, "project": "p", "pages": [], "assets": [],
                      "x": )" + std::string(kManifestMaxDepth, '[') +
                                          std::string(kManifestMaxDepth, ']') + "}"}},
                   false},
        // Names are read as JSON writes them, escapes and all; a name longer than anything in
        // the folder names nothing there.
        FolderCase{"EscapedNames",
                   {{"manifest.json", R"({"schema": 1, "project": "p", "pages":
                      [{"file": "a\u002fb\u00e9.html"}, {"file": ")" +
                                          std::string(5000, 'x') + R"("}], "assets": []})"},
                    {"pages/a/b\xC3\xA9.html", ""}},
                   true},
        FolderCase{"InvalidUtf8InAValue",
                   {{"manifest.json",
                     "{\"schema\": 1, \"project\": \"p\", \"t\": \"\xC0\xAF\", "
                     "\"pages\": [], \"assets\": []}"}},
                   false},
        FolderCase{"LoneSurrogate",
                   {{"manifest.json",
                     R"({"schema": 1, "project": "p", "t": "\ud800", "pages": [], "assets": []})"}},
                   false},
        FolderCase{"ControlCharacterInAString",
                   {{"manifest.json",
                     "{\"schema\": 1, \"project\": \"p\t\", \"pages\": [], "
                     "\"assets\": []}"}},
                   false},
        FolderCase{"NumbersThatAreNotJson",
                   {{"manifest.json",
                     R"({"schema": 1, "project": "p", "n": 01, "pages": [], "assets": []})"}},
                   false},
        FolderCase{
            "SchemaOneWithExponent",
            {{"manifest.json", R"({"schema": 1e0, "project": "p", "pages": [], "assets": []})"}},
            false},
        FolderCase{
            "TrailingComma",
            {{"manifest.json", R"({"schema": 1, "project": "p", "pages": [], "assets": [],})"}},
            false}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A path that does not exist counts as replaceable; a regular file does not, and neither does a
// symbolic link to an empty folder, although that folder itself would be.
TEST(ReplaceableBuild, NoFolderIsReplaceableAndAnythingButAFolderIsNot) {
  base::TestDir dir("build-output");
  EXPECT_TRUE(is_replaceable_build(dir / "missing"));
  dir.write("file", "x");
  EXPECT_FALSE(is_replaceable_build(dir / "file"));
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink(dir / "empty", dir / "link");
  EXPECT_FALSE(is_replaceable_build(dir / "link"));  // a link to a folder is not the folder
}

// Links inside the build are refused whatever they point at: first a file link in the place of the
// page the manifest lists, then a folder link in the place of assets/.
TEST(ReplaceableBuild, LinksInsideAreNotOurs) {
  base::TestDir dir("build-output");
  dir.write("build/manifest.json", kManifest);
  dir.write("elsewhere/index.html", "mine");
  fs::create_directories(dir / "build/pages");
  fs::create_symlink(dir / "elsewhere/index.html", dir / "build/pages/index.html");
  EXPECT_FALSE(is_replaceable_build(dir / "build"));
  fs::remove(dir / "build/pages/index.html");
  fs::create_directory_symlink(dir / "elsewhere", dir / "build/assets");
  EXPECT_FALSE(is_replaceable_build(dir / "build"));
}

// The refusal names out/build through the path given to the constructor; here a user source file
// with no manifest beside it triggers it.
TEST(ReplaceableOutput, RefusalNamesTheFolderAsGiven) {
  base::TestDir dir("build-output");
  dir.write("D/build/src/main.c", "int main;");
  const fs::path out = dir / "D";
  try {
    ReplaceableOutput replaced(out);
    ADD_FAILURE() << "not refused";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), out.string() +
                               "/build holds files that vorb did not write; remove it or choose "
                               "another --out");
  }
  // A newline in the folder's name is shown as \x0a; comparing from the end of dir's path keeps
  // the expected text independent of where the scratch folder lives.
  dir.write("L\nF/build/x", "");
  try {
    ReplaceableOutput replaced(dir / "L\nF");
    ADD_FAILURE() << "not refused";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(
        e.display().substr(dir.path().string().size()),
        "/L\\x0aF/build holds files that vorb did not write; remove it or choose another --out");
  }
  // An output folder that does not exist is accepted without a throw.
  EXPECT_NO_THROW(ReplaceableOutput(dir / "none"));
}

// An output directory holding the whole build `manifest` names (pages and assets as files), and
// its package when `packed`.
void write_build(const base::TestDir& dir, const fs::path& out, const char* manifest, bool packed) {
  dir.write(out / "build/manifest.json", manifest);
  dir.write(out / "build/pages/index.html", "<p>");
  if (packed) {
    // Packs out/build into out/build.tar.zst, giving the folder and package pair that
    // is_replaceable_package and ReplaceableOutput accept.
    write_package_file(dir / out / "build", dir / out / "build.tar.zst",
                       dir / out / "build.tar.zst");
  }
}

// Same schema and shape as kManifest but another project and page list, so a package made from one
// does not pair with a folder holding the other.
constexpr const char* kOtherManifest =
    R"({"schema": 1, "project": "other", "pages": [{"path": "", "file": "index.html"}], "assets": []})";

// A package path that does not exist counts as replaceable; otherwise a package is accepted only
// when it was made from the build folder given, and a user file, a link to a valid package or a
// folder with the package's name are refused.
TEST(ReplaceablePackage, OnlyThePackageOfTheBuildBesideIt) {
  base::TestDir dir("build-output");
  write_build(dir, "ours", kManifest, true);
  EXPECT_TRUE(is_replaceable_package(dir / "ours/build.tar.zst", dir / "ours/build"));
  EXPECT_TRUE(is_replaceable_package(dir / "ours/none.tar.zst", dir / "ours/build"));
  // The package of another build: a folder and package from two builds are no pair.
  write_build(dir, "other", kOtherManifest, true);
  EXPECT_FALSE(is_replaceable_package(dir / "other/build.tar.zst", dir / "ours/build"));
  // Without a folder beside it, a package belongs to nothing this build replaces.
  EXPECT_FALSE(is_replaceable_package(dir / "ours/build.tar.zst", dir / "missing/build"));
  dir.write("user/build.tar.zst", "my own archive");
  EXPECT_FALSE(is_replaceable_package(dir / "user/build.tar.zst", dir / "ours/build"));
  fs::create_symlink(dir / "ours/build.tar.zst", dir / "link.tar.zst");
  EXPECT_FALSE(is_replaceable_package(dir / "link.tar.zst", dir / "ours/build"));
  fs::create_directories(dir / "folder.tar.zst");
  EXPECT_FALSE(is_replaceable_package(dir / "folder.tar.zst", dir / "ours/build"));
}

// ReplaceableOutput checks build.tar.zst when constructed, and recheck checks the pair again
// later, so a change made to either side between the two checks is caught.
TEST(ReplaceableOutput, PackageRefusalAndRecheck) {
  base::TestDir dir("build-output");
  const fs::path out = dir / "D";
  dir.write("D/build.tar.zst", "mine");
  try {
    ReplaceableOutput replaced(out);
    ADD_FAILURE() << "not refused";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), out.string() +
                               "/build.tar.zst is not the package of the build beside it; remove "
                               "it or choose another --out");
  }
  fs::remove(out / "build.tar.zst");
  write_build(dir, "D", kManifest, true);
  // Built only after the folder and its package are written, so this construction is expected not
  // to throw.
  ReplaceableOutput replaced(out);
  EXPECT_NO_THROW(replaced.recheck());
  // The folder's manifest changed while the package did not: they are no pair any more.
  dir.write("D/build/manifest.json", kOtherManifest);
  EXPECT_THROW(replaced.recheck(), base::ChainedError);
  // Writing both anew from the other manifest makes them a pair again, so recheck passes.
  write_build(dir, "D", kOtherManifest, true);
  EXPECT_NO_THROW(replaced.recheck());
  // A user's file put in the package's place meanwhile.
  fs::remove(out / "build.tar.zst");
  dir.write("D/build.tar.zst", "mine");
  EXPECT_THROW(replaced.recheck(), base::ChainedError);
  EXPECT_THROW(replaced.refuse_folder(), base::ChainedError);
}

}  // namespace
}  // namespace vorb::render

namespace vorb::render {
namespace {

// Returns the refusal text, or an empty string when check_build_listing accepts `held`; the "the
// package" given here starts every expected message.
std::string listing_error(const FolderListing& held, const BuildListing& written) {
  try {
    check_build_listing(held, written, "the package");
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  return "";
}

// Size and BLAKE3 digest of `contents`, as a BuildListing records a file the build wrote; "12345"
// gives size 5.
WrittenFile written_file(std::string_view contents) {
  return {contents.size(), base::blake3_digest(contents)};
}

// Entries are compared in path order and only the first difference is reported: with nothing held,
// assets/a.bin sorts first and is named missing; 4 bytes held against 5 written reports both
// sizes; an extra page is "not the build's"; a newline in a name shows as \x0a.
TEST(BuildListing, NamesTheFirstDifferenceFromWhatTheBuildWrote) {
  const BuildListing written{{"assets/a.bin", written_file("12345")},
                             {"manifest.json", written_file("{\"a\": 1}")},
                             {"pages/index.html", written_file("<p>")}};
  // Paths with byte counts that match `written` exactly: "{\"a\": 1}" is 8 bytes and "<p>" is 3.
  const FolderListing whole{{"assets/a.bin", 5}, {"manifest.json", 8}, {"pages/index.html", 3}};
  struct Case {
    FolderListing held;
    std::string error;
  };
  const Case cases[] = {
      {whole, ""},
      {{{"manifest.json", 8}, {"pages/index.html", 3}},
       "the package does not hold what the build wrote: assets/a.bin is missing"},
      {{{"assets/a.bin", 4}, {"manifest.json", 8}, {"pages/index.html", 3}},
       "the package does not hold what the build wrote: assets/a.bin has 4 bytes where the build "
       "wrote 5"},
      {{{"assets/a.bin", 5}, {"manifest.json", 8}, {"pages/index.html", 3}, {"pages/z.html", 1}},
       "the package does not hold what the build wrote: pages/z.html is not the build's"},
      {{{"assets/a.bin", 5}, {"assets/b\nc", 1}, {"manifest.json", 8}, {"pages/index.html", 3}},
       "the package does not hold what the build wrote: assets/b\\x0ac is not the build's"},
      {{}, "the package does not hold what the build wrote: assets/a.bin is missing"},
  };
  for (const Case& c : cases) EXPECT_EQ(listing_error(c.held, written), c.error);
}

// A file that left the staged folder before it was packed: the package lacks it as the folder
// does, so they agree with each other, and only what the build wrote tells them wrong.
TEST(BuildListing, AFileGoneFromTheStagedFolderFailsFolderAndPackage) {
  // A staged folder matching `written` below: "{}" is 2 bytes, "<p>" 3 and "12345" 5.
  base::TestDir dir("listing");
  dir.write("build/manifest.json", "{}");
  dir.write("build/pages/index.html", "<p>");
  dir.write("build/assets/data.bin", "12345");
  const BuildListing written{{"assets/data.bin", written_file("12345")},
                             {"manifest.json", written_file("{}")},
                             {"pages/index.html", written_file("<p>")}};
  auto folder_error = [&] {
    try {
      check_build_folder(dir / "build", written);
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return std::string();
  };
  auto package_error = [&] {
    try {
      // Given `written`, packing reports a folder that differs from it with the build folder's
      // message, as the expectation after the removal shows.
      write_package_file(dir / "build", dir / "p.tmp", dir / "build.tar.zst", &written);
    } catch (const base::ChainedError& e) {
      return e.display();
    }
    return std::string();
  };
  EXPECT_EQ(folder_error(), "");
  EXPECT_EQ(package_error(), "");

  // With the file gone, folder and package would agree with each other; only `written` shows the
  // loss.
  fs::remove(dir / "build/assets/data.bin");
  EXPECT_EQ(package_error(),
            "the build folder does not hold what the build wrote: assets/data.bin is missing");
  EXPECT_EQ(folder_error(),
            "the build folder does not hold what the build wrote: assets/data.bin is missing");

  // Present again but one byte short: the size alone reveals the change, 4 against 5.
  dir.write("build/assets/data.bin", "1234");
  EXPECT_EQ(folder_error(),
            "the build folder does not hold what the build wrote: assets/data.bin has 4 bytes "
            "where the build wrote 5");
  fs::remove(dir / "build/assets/data.bin");
  // A symbolic link at a listed path is refused as not a regular file, whatever its target holds.
  fs::create_symlink("/etc/hostname", dir / "build/assets/data.bin");
  EXPECT_EQ(folder_error(),
            "the build folder does not hold what the build wrote: assets/data.bin is not a "
            "regular file");
}

}  // namespace
}  // namespace vorb::render

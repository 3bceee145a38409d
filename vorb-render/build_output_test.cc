#include "vorb-render/build_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-base/test_dir.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifest = R"({
  "schema": 1,
  "project": "notes",
  "pages": [{"path": "", "file": "index.html"}, {"path": "a/b", "file": "a/b.html"}],
  "assets": [{"path": "img/x.png", "size": 1}]
})";

struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
  bool replaceable;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ReplaceableBuildTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ReplaceableBuildTest, OnlyWhatTheManifestAccountsFor) {
  base::TestDir dir("build-output");
  const fs::path build = dir / "out/build";
  fs::create_directories(build);
  for (const auto& [path, text] : GetParam().files) {
    if (path.ends_with("/")) {
      fs::create_directories(build / path);
    } else {
      dir.write(fs::path("out/build") / path, text);
    }
  }
  EXPECT_EQ(is_replaceable_build(build), GetParam().replaceable);
}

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
                   false}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

TEST(ReplaceableBuild, NoFolderIsReplaceableAndAnythingButAFolderIsNot) {
  base::TestDir dir("build-output");
  EXPECT_TRUE(is_replaceable_build(dir / "missing"));
  dir.write("file", "x");
  EXPECT_FALSE(is_replaceable_build(dir / "file"));
  fs::create_directory(dir / "empty");
  fs::create_directory_symlink(dir / "empty", dir / "link");
  EXPECT_FALSE(is_replaceable_build(dir / "link"));  // a link to a folder is not the folder
}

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

TEST(ReplaceableBuild, RefusalNamesTheFolderAsGiven) {
  base::TestDir dir("build-output");
  dir.write("D/build/src/main.c", "int main;");
  const fs::path out = dir / "D";
  try {
    require_replaceable_build(out);
    ADD_FAILURE() << "not refused";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), out.string() +
                               "/build holds files that vorb did not write; remove it or choose "
                               "another --out");
  }
  dir.write("L\nF/build/x", "");
  try {
    require_replaceable_build(dir / "L\nF");
    ADD_FAILURE() << "not refused";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(
        e.display().substr(dir.path().string().size()),
        "/L\\x0aF/build holds files that vorb did not write; remove it or choose another --out");
  }
  EXPECT_NO_THROW(require_replaceable_build(dir / "none"));
}

}  // namespace
}  // namespace vorb::render

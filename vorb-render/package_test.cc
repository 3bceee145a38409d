/*
 * Tests the package writer against outside tools and against the build's own listing. The fixture
 * fills a scratch build folder with names whose order tests segment-by-segment sorting, plus a
 * name longer than a tar header's 100-byte name field, an empty file, an empty directory and a
 * link. expected_tar rebuilds the tar stream those files should give, so the decompressed package
 * can be compared byte for byte. packing_error forks an unprivileged child when the tests run as
 * root, so that permission denials still happen, and passes the error text back through a pipe.
 * listing_of and package_error drive the checks against a BuildListing and PackedFiles.
 */
#include "vorb-render/package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "vorb-base/digest.h"
#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/tar_writer.h"
#include "vorb-render/test_support.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::ScratchDir;
using testing::write_file;

// Byte order alone would put "a-b" before "a/b", because '-' (0x2D) is below '/' (0x2F). Segment
// order compares "a" with "a-b" first, and the shorter segment wins, so every "a/..." path comes
// before "a-b".
TEST(PackagePathLess, OrdersSegmentBySegment) {
  std::vector<std::string> v = {"a-b", "a/c/d", "a/b", "a", "b", "a/b/c", ""};
  std::sort(v.begin(), v.end(), package_path_less);
  EXPECT_EQ(v, (std::vector<std::string>{"", "a", "a/b", "a/b/c", "a/c/d", "a-b", "b"}));
  // A sort predicate must be irreflexive: equal paths are never less than each other.
  EXPECT_FALSE(package_path_less("a/b", "a/b"));
}

// Builds the uncompressed tar the package should decompress to. Each (name, data) pair goes to
// base::TarWriter in the order given, and the writer's sink appends to `out`, so the caller must
// already pass the files in package order.
std::string expected_tar(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  base::TarWriter w([&](std::string_view s) { out.append(s); });
  for (const auto& [n, d] : files) w.add_file(n, d);
  w.finish();
  return out;
}

class PackageTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"package"};
  fs::path build_ = dir_ / "build";
  // "pages/" (6) + 120 'x' + ".html" (5) gives 131 characters, more than a tar header's 100-byte
  // name field holds.
  std::string long_name_ = "pages/" + std::string(120, 'x') + ".html";

  // The 700-byte file fills more than one 512-byte tar block. The empty directory and the link
  // must leave no entry.
  void fill() {
    write_file(build_ / "a-b", "dash");
    write_file(build_ / "a/b", "slash");
    write_file(build_ / "a/c/d", std::string(700, 'd'));
    write_file(build_ / "empty", "");
    write_file(build_ / long_name_, "long");
    write_file(build_ / "manifest.json", "{}");
    fs::create_directories(build_ / "empty-dir");
    fs::create_symlink("a-b", build_ / "link");
  }
  // This is package_path_less order: "a/c/d" before "a-b", and the long "pages/..." name last.
  std::vector<std::pair<std::string, std::string>> expected_files() const {
    return {{"a/b", "slash"}, {"a/c/d", std::string(700, 'd')}, {"a-b", "dash"},
            {"empty", ""},    {"manifest.json", "{}"},          {long_name_, "long"}};
  }
};

TEST_F(PackageTest, PacksSortedRegularFilesWithFixedHeaders) {
  fill();
  fs::path pkg = dir_ / "build.tar.zst";
  std::string digest = write_build_package(build_, pkg);

  // The peer tools agree: the digest is b3sum's, the frame has no size, and the tar bytes are ours.
  auto b3 = run_tool({"b3sum", "--no-names", pkg.string()});
  ASSERT_EQ(b3.status, 0);
  EXPECT_EQ(digest, "blake3:" + b3.out.substr(0, 64));
  auto info = run_tool({"zstd", "-lv", pkg.string()});
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("# Zstandard Frames: 1"), std::string::npos) << info.out;
  // zstd -lv prints a "Decompressed Size" line only when the frame declares one.
  EXPECT_EQ(info.out.find("Decompressed Size"), std::string::npos) << info.out;
  auto tar = run_tool({"zstd", "-dc", pkg.string()});
  ASSERT_EQ(tar.status, 0);
  EXPECT_EQ(tar.out, expected_tar(expected_files()));

  // --numeric-owner shows the fixed owner as 0/0 rather than a name looked up on this machine.
  auto listing = run_tool({"tar", "--zstd", "--numeric-owner", "-tvf", pkg.string()});
  ASSERT_EQ(listing.status, 0);
  // The listing shows mode 0644, owner 0/0, size 0 and the epoch as the time: the fixed header
  // fields.
  EXPECT_NE(listing.out.find("-rw-r--r-- 0/0               0 1970-01-01 00:00 empty\n"),
            std::string::npos)
      << listing.out;
  EXPECT_NE(listing.out.find(long_name_), std::string::npos);
  EXPECT_LT(listing.out.find("a/c/d"), listing.out.find("a-b"));

  // Same contents, other times: the same package.
  fs::last_write_time(build_ / "a-b", fs::file_time_type::clock::now() - std::chrono::hours(5));
  EXPECT_EQ(write_build_package(build_, dir_ / "again.tar.zst"), digest);
}

// The build folder is empty, and the package is written to a path inside it that already holds a
// file.
TEST_F(PackageTest, EmptyDirectoryAndPackageInsideTheBuild) {
  fs::create_directories(build_);
  fs::path inside = build_ / "build.tar.zst";
  write_file(inside, "an old package");
  std::string digest = write_build_package(build_, inside);
  // An archive with no entries decompresses to 1024 zero bytes: the two zero blocks that end a tar
  // stream. The old package inside the build was therefore not packed.
  EXPECT_EQ(run_tool({"zstd", "-dc", inside.string()}).out, std::string(1024, '\0'));
  // The returned digest is that of the finished file on disk.
  EXPECT_EQ(digest, "blake3:" + base::blake3_file_hex(inside));
  // The entry found in the build folder is the package itself, not a leftover temporary sibling.
  EXPECT_EQ(fs::directory_iterator(build_)->path().filename(), "build.tar.zst");
}

// The error text of packing, run as an unprivileged user when the tests run as root (root reads
// everything, so permissions would not stop it).
std::string packing_error(const fs::path& build, const fs::path& pkg) {
  // Returns the displayed error chain, or "(no error)" when packing succeeds.
  auto attempt = [&]() -> std::string {
    try {
      write_build_package(build, pkg);
      return "(no error)";
    } catch (const base::ChainedError& e) {
      return e.display();
    }
  };
  // Only root needs the child. Any other user is already stopped by the permissions.
  if (::geteuid() != 0) return attempt();
  int fds[2];
  if (::pipe(fds) != 0) return "(no pipe)";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The gid is dropped before the uid: once the uid is no longer root, the process could not
    // change its gid.
    std::string text = (::setgid(65534) == 0 && ::setuid(65534) == 0) ? attempt() : "(no setuid)";
    // A failed write leaves the parent reading nothing, so the test then sees an empty string
    // rather than a hang.
    ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closed its own write end, so read returns 0 once the child exits, and the loop
  // stops.
  std::string text;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, n);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return text;
}

TEST_F(PackageTest, UnreadableEntriesFailNamingTheFileAndKeepTheOldPackage) {
  fill();
  fs::path pkg = dir_ / "build.tar.zst";
  write_file(pkg, "previous");
  // The unprivileged child must be able to create its temporary sibling and rename it here.
  fs::permissions(dir_.path(), fs::perms::all);  // the unprivileged run may write its package here
  // Links are skipped because fs::permissions follows them by default, and would change the target
  // instead.
  for (const auto& e : fs::recursive_directory_iterator(build_)) {
    if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::all);
  }
  fs::permissions(build_, fs::perms::all);
  fs::permissions(pkg, fs::perms::all);
  ::chmod((build_ / "a-b").c_str(), 0);
  // A file that cannot be read is named by its path relative to the build folder.
  EXPECT_EQ(packing_error(build_, pkg), "reading a-b: Permission denied");
  ::chmod((build_ / "a-b").c_str(), 0644);
  ::chmod((build_ / "a/c").c_str(), 0);
  // A directory that cannot be listed is named by its full path.
  EXPECT_EQ(packing_error(build_, pkg),
            "listing " + (build_ / "a/c").string() + ": Permission denied");
  ::chmod((build_ / "a/c").c_str(), 0755);
  // Both failed runs left the earlier package's bytes in place.
  EXPECT_EQ(base::read_file(pkg), "previous");
  // Only the build folder and the package remain: the failed runs left no temporary sibling.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// A parent directory that does not exist makes the package uncreatable. The error names the final
// package path, not the temporary sibling.
TEST_F(PackageTest, UncreatablePackageSaysCreating) {
  fill();
  fs::path pkg = dir_ / "no/such/dir/build.tar.zst";
  try {
    write_build_package(build_, pkg);
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "creating " + pkg.string() + ": No such file or directory");
  }
}

// What a build folder holds after fill(), as the build would list it.
BuildListing listing_of(const fs::path& build) {
  // is_regular_file follows links, so the is_symlink test is what keeps links to regular files
  // out. Keys are paths relative to the build folder, with '/' separators as the package uses
  // them.
  BuildListing listing;
  for (const auto& e : fs::recursive_directory_iterator(build)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string contents = base::read_file(e.path());
    listing.emplace(e.path().lexically_relative(build).string(),
                    WrittenFile{contents.size(), base::blake3_digest(contents)});
  }
  return listing;
}

// Returns "" when the package is made, and otherwise the displayed error.
std::string package_error(const fs::path& build, const fs::path& pkg, const BuildListing& written,
                          PackedFiles* packed = nullptr) {
  try {
    write_build_package(build, pkg, &written, packed);
  } catch (const base::ChainedError& e) {
    return e.display();
  }
  return "";
}

// Each file is checked against what the build wrote as it is packed: a folder that differs by a
// file's bytes alone (same size) makes no package, and an earlier package stays.
TEST_F(PackageTest, PacksOnlyWhatTheBuildWrote) {
  fill();
  const BuildListing written = listing_of(build_);
  const fs::path pkg = dir_ / "build.tar.zst";
  EXPECT_EQ(package_error(build_, pkg, written), "");
  const std::string made = base::read_file(pkg);
  EXPECT_EQ(made, base::read_file(dir_ / "build.tar.zst"));
  struct Case {
    std::string name, contents, error;
  };
  const std::string problem = "the build folder does not hold what the build wrote: ";
  // "SLASH" and the changed last byte of the 700-byte file keep the sizes, so only the digest
  // check on the last byte catches them. "dash!" is 5 bytes against 4, caught by the size check
  // before its bytes are packed. "a/new" is not listed at all.
  const Case cases[] = {
      {"a/b", "SLASH", problem + "a/b has other bytes than the build wrote"},
      {"a/c/d", std::string(699, 'd') + 'e',
       problem + "a/c/d has other bytes than the build wrote"},
      {"a-b", "dash!", problem + "a-b has 5 bytes where the build wrote 4"},
      {"a/new", "", problem + "a/new is not the build's"},
  };
  for (const Case& c : cases) {
    const fs::path file = build_ / c.name;
    // The listed contents are saved so the folder can be put back before the next case.
    const std::string before = fs::exists(file) ? base::read_file(file) : "";
    write_file(file, c.contents);
    EXPECT_EQ(package_error(build_, pkg, written), c.error) << c.name;
    // A refused run leaves the earlier package exactly as it was.
    EXPECT_EQ(base::read_file(pkg), made) << c.name;
    if (written.count(c.name)) {
      write_file(file, before);
    } else {
      fs::remove(file);
    }
  }
  // With every listed file back in place, removing one listed file must be reported as missing.
  fs::remove(build_ / "a/b");
  EXPECT_EQ(package_error(build_, pkg, written), problem + "a/b is missing");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// The folder left behind must be the folder packed: a file written, replaced, removed or added
// after its turn is found by its stamp, even with the same bytes.
TEST_F(PackageTest, TheFolderIsCheckedAgainstWhatWasPacked) {
  using Change = std::function<void(const fs::path&)>;
  struct Case {
    std::string what;
    Change change;
    std::string error;
  };
  const std::string changed = "the build folder changed while it was packed: ";
  // Each change is applied only after a successful pack. check_packed_folder must then find it
  // from the stamps recorded in `packed`, even when the bytes are unchanged.
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, ""},
      {"the same bytes written again", [](const fs::path& b) { write_file(b / "a/b", "slash"); },
       changed + "a/b was written or replaced"},
      {"replaced by a copy",
       [](const fs::path& b) {
         write_file(b / "a/b.new", "slash");
         // The rename puts a new file with the same bytes in place, which the recorded stamp no
         // longer matches.
         fs::rename(b / "a/b.new", b / "a/b");
       },
       changed + "a/b was written or replaced"},
      {"removed", [](const fs::path& b) { fs::remove(b / "a-b"); }, changed + "a-b is gone"},
      {"added", [](const fs::path& b) { write_file(b / "pages/more.html", "x"); },
       changed + "pages/more.html is new"},
      {"a link in its place",
       [](const fs::path& b) {
         fs::remove(b / "empty");
         // A link now stands where a regular file was packed.
         fs::create_symlink("a-b", b / "empty");
       },
       changed + "empty is not a regular file"},
  };
  for (const Case& c : cases) {
    // Each case changes the folder, so each starts again from a fresh fill.
    fs::remove_all(build_);
    fill();
    fs::remove(build_ / "link");  // a build writes none
    PackedFiles packed;
    // The pack must succeed against the build's own listing, filling `packed` for the check below.
    ASSERT_EQ(package_error(build_, dir_ / "build.tar.zst", listing_of(build_), &packed), "");
    c.change(build_);
    std::string error;
    try {
      check_packed_folder(build_, packed);
    } catch (const base::ChainedError& e) {
      error = e.display();
    }
    EXPECT_EQ(error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace vorb::render

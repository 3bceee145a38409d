/*
 * Tests extract_tar_gz and read_zstd_tar_entry on archives built three ways: by GNU tar run as a
 * child process, by TarWriter feeding a zstd file writer, and by hand from tar_header blocks. Each
 * test works in its own TestDir, so every path built with `dir /` is fresh and is removed
 * afterwards. extract_error turns a thrown ChainedError into its displayed text, or an empty
 * string when nothing was thrown, so failures are checked by message. The pax test runs the system
 * tar over the same bytes and takes its answer as the expected one.
 */
#include "vorb-base/tar_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/process.h"
#include "vorb-base/tar_writer.h"
#include "vorb-base/test_dir.h"
#include "vorb-base/zstd_stream.h"

namespace vorb::base {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, not an
// error.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Packs `members` of `dir` with GNU tar; -P keeps names such as "../x" as written.
fs::path pack(const TestDir& dir, const std::string& flags, const std::vector<std::string>& members,
              const fs::path& cwd) {
  fs::path out = dir / "bundle.tar.gz";
  ProcessCommand tar("tar");
  // `flags` carries the mode letters and ends in f, so the archive path must be the very next
  // argument; members are then named relative to `cwd`.
  tar.arg(flags).arg(out.string()).args(members).current_dir(cwd);
  // EXPECT rather than ASSERT because the helper returns a value: a failed tar run is recorded,
  // and the path is still returned with whatever tar left.
  EXPECT_TRUE(run_capture(tar).status.success());
  return out;
}

std::string extract_error(const fs::path& archive, const fs::path& dest) {
  try {
    extract_tar_gz(archive, dest);
  } catch (const ChainedError& e) {
    return e.display();
  }
  // An empty string means extraction succeeded, so a test that compares against "" with NE is
  // requiring a failure.
  return "";
}

TEST(ExtractTarGz, UnpacksFilesDirectoriesAndExecutableBits) {
  TestDir dir("tar");
  dir.write("src/bin/quarto", "#!/bin/sh\n");
  dir.write("src/share/a.txt", "text");
  fs::permissions(dir / "src/bin/quarto", fs::perms(0755));
  // Members are named relative to src, so the archive holds bin/quarto and share/a.txt with no src
  // prefix.
  auto archive = pack(dir, "czf", {"bin", "share"}, dir / "src");
  fs::create_directories(dir / "out");
  extract_tar_gz(archive, dir / "out");
  EXPECT_EQ(slurp(dir / "out/share/a.txt"), "text");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out/bin/quarto").c_str(), &st), 0);
  // Only the owner's execute bit is checked; it comes from the 0755 mode set above and must
  // survive packing and unpacking.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ExtractTarGz, RefusesEntriesThatLeaveTheDirectory) {
  TestDir dir("tar");
  dir.write("work/inner/x", "x");
  dir.write("work/evil", "evil");
  fs::create_directories(dir / "out");
  // With -P and a working directory two levels down, tar stores "../evil" literally, and
  // extraction must throw before anything is written.
  auto archive = pack(dir, "czPf", {"../evil"}, dir / "work/inner");
  EXPECT_EQ(extract_error(archive, dir / "out"),
            "refusing `../evil`: it points outside the archive");
  // Seen from `out`, "../evil" would land at dir/evil, so its absence shows nothing escaped.
  EXPECT_FALSE(fs::exists(dir / "evil"));
  // This archive stores an absolute path; only the shared phrase is checked, because the message
  // quotes the temporary path.
  archive = pack(dir, "czPf", {(dir / "work/evil").string()}, dir / "work");
  EXPECT_NE(extract_error(archive, dir / "out").find("points outside the archive"),
            std::string::npos);
}

TEST(ExtractTarGz, NeverWritesThroughASymbolicLink) {
  TestDir dir("tar");
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "outside");
  // The link targets an absolute directory outside `out`; tar archives the link itself, not what
  // it points to.
  fs::create_symlink(dir / "outside", dir / "src/link");
  auto archive = pack(dir, "czf", {"link"}, dir / "src");
  // A second archive that writes a file through the link the first one made.
  fs::remove(dir / "src/link");
  // src/link is now a real directory, so the second archive holds link/planted as a file under a
  // plain directory path.
  dir.write("src/link/planted", "x");
  // Moved aside because pack always writes bundle.tar.gz, and the next call would overwrite it.
  fs::rename(archive, dir / "first.tar.gz");
  auto second = pack(dir, "czf", {"link/planted"}, dir / "src");
  fs::create_directories(dir / "out");
  extract_tar_gz(dir / "first.tar.gz", dir / "out");
  ASSERT_TRUE(fs::is_symlink(dir / "out/link"));
  // The link in the way is replaced by a real directory; nothing lands outside.
  extract_tar_gz(second, dir / "out");
  EXPECT_FALSE(fs::exists(dir / "outside/planted"));
  EXPECT_FALSE(fs::is_symlink(dir / "out/link"));
  EXPECT_TRUE(fs::is_regular_file(dir / "out/link/planted"));
}

TEST(ExtractTarGz, RefusesWhatIsNotAGzipTarArchive) {
  TestDir dir("tar");
  dir.write("src/a", "a");
  fs::create_directories(dir / "out");
  // Without z, tar writes an uncompressed archive, which must get the specific not-gzip message.
  auto plain = pack(dir, "cf", {"a"}, dir / "src");
  EXPECT_EQ(extract_error(plain, dir / "out"), "the archive is not gzip-compressed");
  dir.write("junk", "not an archive at all");
  EXPECT_NE(extract_error(dir / "junk", dir / "out"), "");
  // A missing file yields only the system's text, with no context added.
  EXPECT_EQ(extract_error(dir / "missing", dir / "out"), "No such file or directory");
}

// Writes the entries as the build package is written: our GNU tar in one zstd frame.
fs::path zstd_tar(const TestDir& dir,
                  const std::vector<std::pair<std::string, std::string>>& entries,
                  const std::string& name = "p.tar.zst") {
  // Level 3; the zstd writer is finished only after the tar end blocks, so the frame holds the
  // whole stream.
  ZstdFileWriter zstd(dir / name, 3);
  TarWriter tar([&](std::string_view bytes) { zstd.write(bytes); });
  for (const auto& [entry, data] : entries) tar.add_file(entry, data);
  tar.finish();
  zstd.finish();
  return dir / name;
}

TEST(ReadZstdTarEntry, FindsAnEntryBehindOthersAndLongNames) {
  TestDir dir("tar");
  // 7 + 120 + 8 = 135 bytes, over the 100-byte name field, so TarWriter puts a ././@LongLink entry
  // before it.
  const std::string long_name = "assets/" + std::string(120, 'a') + "/img.png";
  // The 1 MiB entry comes first, so every other lookup must read past its 2048 data blocks.
  auto archive = zstd_tar(dir, {{"assets/big.bin", std::string(1 << 20, 'x')},
                                {long_name, "png"},
                                {"manifest.json", "{}"},
                                {"pages/index.html", "<p>"}});
  EXPECT_EQ(read_zstd_tar_entry(archive, "manifest.json", 16), "{}");
  EXPECT_EQ(read_zstd_tar_entry(archive, long_name, 16), "png");
  EXPECT_EQ(read_zstd_tar_entry(archive, "pages/index.html", 16), "<p>");
  EXPECT_EQ(read_zstd_tar_entry(archive, "assets/big.bin", 1 << 20), std::string(1 << 20, 'x'));
  // The limit is inclusive: exactly 1 MiB is returned, while one byte less refuses the entry whole
  // rather than cutting it.
  EXPECT_EQ(read_zstd_tar_entry(archive, "assets/big.bin", (1 << 20) - 1), std::nullopt);
  EXPECT_EQ(read_zstd_tar_entry(archive, "missing.json", 16), std::nullopt);
}

TEST(ReadZstdTarEntry, ReadsGnuTarsUstarArchives) {
  TestDir dir("tar");
  // The path "./" + 121 bytes + "/manifest.json" is too long for the 100-byte name field, so in
  // ustar format tar must use the prefix field, which the reader has to join back.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e');
  dir.write("src/" + deep + "/manifest.json", "deep");
  ProcessCommand tar("tar");
  tar.arg("--format=ustar").arg("--zstd").arg("-cf").arg((dir / "u.tar.zst").string()).arg(".");
  ASSERT_TRUE(run_capture(tar.current_dir(dir / "src")).status.success());
  // The name keeps the "./" that tar records when archiving ".".
  EXPECT_EQ(read_zstd_tar_entry(dir / "u.tar.zst", "./" + deep + "/manifest.json", 16), "deep");
}

TEST(ReadZstdTarEntry, NothingFromWhatIsNotAZstdTarArchive) {
  TestDir dir("tar");
  dir.write("plain", "manifest.json");
  // Uncompressed bytes and a missing file both give none; unlike extract_tar_gz, the reader does
  // not throw for these.
  EXPECT_EQ(read_zstd_tar_entry(dir / "plain", "manifest.json", 64), std::nullopt);
  EXPECT_EQ(read_zstd_tar_entry(dir / "missing", "manifest.json", 64), std::nullopt);
  {
    ZstdFileWriter zstd(dir / "text.zst", 3);
    zstd.write(std::string(2048, 'm'));
    zstd.finish();
  }
  EXPECT_EQ(read_zstd_tar_entry(dir / "text.zst", "manifest.json", 64), std::nullopt);
  // A header whose checksum does not hold.
  std::string header = tar_header("manifest.json", '0', 2);
  // Changing the first name byte after the checksum was computed breaks the checksum; the lookup
  // asks for the changed name, so only a header that is read despite its checksum could match.
  header[0] = 'M';
  {
    ZstdFileWriter zstd(dir / "bad.tar.zst", 3);
    // The 2 data bytes and 510 padding bytes complete one block, and 1024 zeros end the archive,
    // so the checksum is the only defect.
    zstd.write(header + "{}" + std::string(510 + 1024, '\0'));
    zstd.finish();
  }
  EXPECT_EQ(read_zstd_tar_entry(dir / "bad.tar.zst", "Manifest.json", 64), std::nullopt);
  // Cut short inside the entry.
  auto whole = zstd_tar(dir, {{"manifest.json", std::string(4000, 'j')}});
  const std::string bytes = slurp(whole);
  // Keeps only the first half of the compressed file; the limit of 8000 is above the 4000-byte
  // entry, so size cannot be what yields none.
  std::ofstream(dir / "cut.tar.zst", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_EQ(read_zstd_tar_entry(dir / "cut.tar.zst", "manifest.json", 8000), std::nullopt);
}

// Archives that carry pax extended headers are read as GNU tar reads them: an extended header's
// `path` and `size` override the next entry's own (GNU long names included), a global header's
// every later entry's, a later record the earlier, a `path` ends at its first NUL, and a
// malformed record spoils the archive. Each case is put to tar itself: the manifest read is the
// one `tar -xO --occurrence=1` gives, or none when tar finds none or fails.
TEST(ReadZstdTarEntry, PaxHeadersAreReadAsGnuTarReadsThem) {
  TestDir dir("tar");
  // Pads to the next multiple of 512; the outer % 512 leaves an exact multiple alone, so 512 bytes
  // get 0 more rather than 512.
  auto padded = [](std::string data) {
    return data + std::string((512 - data.size() % 512) % 512, '\0');
  };
  auto record = [](std::string_view keyword, std::string_view value) {
    const std::string body = " " + std::string(keyword) + "=" + std::string(value) + "\n";
    // A record's length counts its own digits, so it is searched upward: for path=manifest.json
    // the body is 20 bytes, 21 fails (2 + 20 = 22) and 22 holds.
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    return std::to_string(length) + body;
  };
  auto extended = [&](char type, std::string records) {
    // The type is 'x' for the next entry or 'g' for all later ones; the records follow in padded
    // blocks, and the header gives their size.
    return tar_header("PaxHeaders/x", type, records.size()) + padded(records);
  };
  auto entry = [&](std::string_view name, std::string data = "{}") {
    return tar_header(name, '0', data.size()) + padded(data);
  };
  auto long_link = [&](std::string name) {
    // A GNU long-name entry: the name plus its NUL as data, the same layout TarWriter writes.
    return tar_header("././@LongLink", 'L', name.size() + 1) + padded(name + '\0');
  };
  // The length is given explicitly, because a literal with an embedded NUL would otherwise end
  // there.
  const std::string nul_path = std::string("manifest.json\0junk", 18);
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"override", extended('x', record("path", "manifest.json")) + entry("other")},
      {"nul", extended('x', record("path", nul_path)) + entry("other")},
      {"empty", extended('x', record("path", "")) + entry("manifest.json")},
      {"dotdot", extended('x', record("path", "../manifest.json")) + entry("other")},
      {"dotslash", extended('x', record("path", "./manifest.json")) + entry("other")},
      {"last wins",
       extended('x', record("path", "a") + record("path", "manifest.json")) + entry("other")},
      {"last loses",
       extended('x', record("path", "manifest.json") + record("path", "a")) + entry("other")},
      {"next only", extended('x', record("path", "x")) + entry("manifest.json") + entry("second")},
      {"global", extended('g', record("path", "manifest.json")) + entry("other") + entry("third")},
      {"global then long name",
       extended('g', record("path", "g")) + long_link("manifest.json") + entry("other")},
      {"extended over global", extended('g', record("path", "g")) +
                                   extended('x', record("path", "manifest.json")) + entry("o")},
      {"long name then extended",
       long_link("manifest.json") + extended('x', record("path", "x")) + entry("other")},
      {"extended then long name",
       extended('x', record("path", "x")) + long_link("manifest.json") + entry("other")},
      {"size", extended('x', record("size", "5")) + tar_header("manifest.json", '0', 2) +
                   padded("{\"a\":") + entry("next")},
      {"malformed", extended('x', "5 path\n") + entry("manifest.json")},
  };
  for (const auto& c : cases) {
    // Two zero blocks end every case's archive.
    const std::string bytes = c.archive + std::string(1024, '\0');
    // The same bytes go uncompressed to case.tar for the system tar and compressed to case.tar.zst
    // for the reader.
    std::ofstream(dir / "case.tar", std::ios::binary) << bytes;
    {
      ZstdFileWriter zstd(dir / "case.tar.zst", 3);
      zstd.write(bytes);
      zstd.finish();
    }
    // -O writes the member to stdout instead of disk; --occurrence=1 stops at the first match.
    auto tar = run_capture(ProcessCommand("tar")
                               .arg("-xOf")
                               .arg((dir / "case.tar").string())
                               .arg("--occurrence=1")
                               .arg("manifest.json"));
    // A failing tar run, including one that found no match, stands for none; a success keeps the
    // output even when it is empty.
    const std::optional<std::string> by_tar =
        tar.status.success() ? std::optional(tar.stdout_data) : std::nullopt;
    // The limit of 64 exceeds every case's data, so it never decides the result.
    EXPECT_EQ(read_zstd_tar_entry(dir / "case.tar.zst", "manifest.json", 64), by_tar) << c.name;
  }
}

}  // namespace
}  // namespace vorb::base

/*
 * Tests the project snapshot: walking a project into a path-sorted index of size and modification
 * stamps, copying files into a separate copy, and planning or applying the added, changed and
 * removed lists against the index kept in the copy's `.vorb/snapshot`. They also cover names
 * passed over with a reason (bad UTF-8, control characters, links leaving the project, special
 * files, names of a source's page, over-long names), all-or-nothing index reading, the choice of
 * incremental render inputs, the unrendered list, and copying `_freeze` results back. Each fixture
 * test works in its own scratch directory, with the project and the copy beside each other.
 */
#include "vorb-render/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-render/test_support.h"

namespace vorb::render {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;
using Paths = std::vector<std::string>;

// Paths come out in the index's own iteration order, and the expected lists below are sorted, so
// each comparison checks the order as well as the set.
Paths keys(const SnapshotIndex& index) {
  Paths out;
  for (const auto& [k, v] : index) out.push_back(k);
  return out;
}

// Moves the file's modification time `ago` back from now on the filesystem clock, changing its
// stamp without touching its contents.
void set_mtime(const fs::path& p, std::chrono::seconds ago) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - ago);
}

// Matching is exact and case-sensitive: "4913" is noise but "4913.txt" is not, ".DS_Store" is
// noise but ".ds_store" is not, and "x.SWP" and a bare "swp" are kept. ".tmp" counts in the middle
// of a name ("a.tmp.b") but not as a prefix of a longer extension ("x.tmpl").
TEST(EditorNoise, Table) {
  for (const char* noise : {"notes.qmd~", ".#notes.qmd", "x.swp", "y.swx", "z.tmp", "a.tmp.b",
                            "analysis.quarto_ipynb", "4913", ".DS_Store"}) {
    EXPECT_TRUE(is_editor_noise(noise)) << noise;
  }
  for (const char* kept : {"4913.txt", "x.tmpl", "index.qmd", ".ds_store", "swp", "x.SWP"}) {
    EXPECT_FALSE(is_editor_noise(kept)) << kept;
  }
}

// A backslash is part of a name, not a separator, and the invalid byte 0xff becomes the three-byte
// UTF-8 replacement character.
TEST(RelativePath, SlashesAndInvalidUtf8) {
  EXPECT_EQ(relative_path("/p", "/p/chapters/01.qmd"), "chapters/01.qmd");
  EXPECT_EQ(relative_path("/p", "/p/a\\b.qmd"), "a\\b.qmd");
  EXPECT_EQ(relative_path("/p", "/p/x\xff.qmd"), "x\xef\xbf\xbd.qmd");
}

// Only the paths are set here; the project and copy directories are made by the writes each test
// does.
class SnapshotTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"snapshot"};
  fs::path project_ = dir_ / "project";
  fs::path copy_ = dir_ / "copy";
};

// Here `_files/x` is skipped because `.qmd` is a source with an empty stem, `notes_files` because
// `notes.qmd` exists, and `other_files` is kept because there is no `other.qmd`. `venv` and
// `conda` are left out for the `pyvenv.cfg` and `conda-meta` they hold.
TEST_F(SnapshotTest, WalkSkipsToolDirectoriesSupportFilesEnvironmentsAndNoise) {
  for (const char* f : {"index.qmd",
                        ".git/config",
                        "sub/.git/x",
                        "sub/node_modules/m.js",
                        ".git-keep/f",
                        "notes_files/libs/a.js",
                        "notes.qmd",
                        "other_files/kept.txt",
                        "other.txt",
                        "_files/x",
                        ".qmd",
                        "venv/pyvenv.cfg",
                        "venv/lib/site.py",
                        "conda/conda-meta/x",
                        "conda/bin/python",
                        "x~",
                        "4913",
                        ".DS_Store",
                        "4913.txt",
                        "x.tmpl",
                        "_freeze/a/b.json",
                        ".vorb/snapshot",
                        "chapters/.quarto/t",
                        "__pycache__/c.pyc"}) {
    write_file(project_ / f, "x");
  }
  write_file(project_ / "sub/.git", "");  // a regular file named .git is copied
  // `sub/.git` is still the directory made for `sub/.git/x`; it is removed so that the next write
  // makes it a regular file, the form the walk keeps.
  fs::remove_all(project_ / "sub/.git");
  write_file(project_ / "sub/.git", "gitdir: ..");
  Paths kept{".git-keep/f", ".qmd",      "4913.txt",  "_freeze/a/b.json",
             "index.qmd",   "notes.qmd", "other.txt", "other_files/kept.txt",
             "sub/.git",    "x.tmpl"};
  EXPECT_EQ(keys(walk_project_files(project_)), kept);

  // The watcher's test of a changed path agrees with the walk on every file that the walk did not
  // leave out for its own name.
  for (const auto& entry : fs::recursive_directory_iterator(project_)) {
    // Noise is dropped by its name alone, so only the other files must be reported as in a skipped
    // directory exactly when the walk left them out.
    if (entry.is_directory() || is_editor_noise(entry.path().filename().string())) continue;
    std::string relative = relative_path(project_, entry.path());
    bool walked = std::find(kept.begin(), kept.end(), relative) != kept.end();
    EXPECT_EQ(in_skipped_directory(project_, entry.path()), !walked) << relative;
  }
  EXPECT_TRUE(in_skipped_directory(project_, project_ / "notes_files"));
  EXPECT_TRUE(in_skipped_directory(project_, project_ / "venv"));
  EXPECT_FALSE(in_skipped_directory(project_, project_ / "chapters"));
  EXPECT_FALSE(in_skipped_directory(project_, project_ / "other_files"));
  // With `.vorb` gone, its name alone still marks it and any path under it as skipped, while a
  // missing ordinary file and the root itself are not.
  fs::remove_all(project_ / ".vorb");
  EXPECT_TRUE(in_skipped_directory(project_, project_ / ".vorb"));
  EXPECT_TRUE(in_skipped_directory(project_, project_ / ".vorb/lock"));
  EXPECT_FALSE(in_skipped_directory(project_, project_ / "gone.qmd"));
  EXPECT_FALSE(in_skipped_directory(project_, project_));
  // With `sub` as the root, the project's own `.git` lies outside that root and is not reported as
  // skipped.
  EXPECT_FALSE(in_skipped_directory(project_ / "sub", project_ / ".git/config"));
}

// Links that resolve inside the project are followed and listed under the link's path
// (`inside-dir/table.csv`), whether relative or absolute. Links that leave it are passed over with
// `kLinkLeavesProject`, and the dangling link appears in neither list.
TEST_F(SnapshotTest, WalkFollowsLinksInsideTheProjectOnlyAndFailsOnACycle) {
  write_file(dir_ / "outside/shared.md", "s");
  write_file(project_ / "index.qmd", "i");
  write_file(project_ / "data/table.csv", "t");
  fs::create_directory_symlink(dir_ / "outside", project_ / "linked");
  fs::create_symlink(dir_ / "outside/shared.md", project_ / "file-link.md");
  fs::create_symlink("/etc/passwd", project_ / "notes.txt");
  fs::create_symlink("data/table.csv", project_ / "inside-link.csv");
  fs::create_directory_symlink("data", project_ / "inside-dir");
  fs::create_symlink(dir_ / "missing", project_ / "dangling.md");
  EXPECT_EQ(keys(walk_project_files(project_)),
            (Paths{"data/table.csv", "index.qmd", "inside-dir/table.csv", "inside-link.csv"}));
  const std::string reason(kLinkLeavesProject);
  EXPECT_EQ(sync_snapshot(project_, copy_).passed_over,
            (std::vector<PassedOver>{
                {"file-link.md", reason}, {"linked", reason}, {"notes.txt", reason}}));
  EXPECT_FALSE(fs::exists(copy_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(copy_ / "linked"));
  // Planning reports the same three passed-over links without copying anything.
  EXPECT_EQ(plan_snapshot_sync(project_, copy_).passed_over.size(), 3u);
  // A root that does not exist walks to an empty index rather than an error.
  EXPECT_TRUE(walk_project_files(dir_ / "nothing-here").empty());

  // A link to the project inside itself makes a cycle: the walk throws, and the first entry of the
  // error chain names the listing of the root.
  fs::create_directory_symlink(project_, project_ / "linked-up");
  try {
    walk_project_files(project_);
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.chain().front(), "listing " + project_.string());
  }
}

TEST_F(SnapshotTest, SyncAddsThenNothingThenChangedAndRemoved) {
  write_file(project_ / "index.qmd", "home");
  write_file(project_ / "chapters/b.qmd", "b");
  write_file(project_ / "data.csv", "1,2");
  set_mtime(project_ / "data.csv", std::chrono::hours(48));

  SnapshotChanges first = sync_snapshot(project_, copy_);
  EXPECT_EQ(first.added, (Paths{"chapters/b.qmd", "data.csv", "index.qmd"}));
  EXPECT_TRUE(first.changed.empty() && first.removed.empty());
  EXPECT_EQ(base::read_file(copy_ / "chapters/b.qmd"), "b");
  // The copy keeps the source's modification time, so the next comparison of stamps finds nothing
  // changed.
  EXPECT_EQ(fs::last_write_time(copy_ / "data.csv"), fs::last_write_time(project_ / "data.csv"));
  EXPECT_EQ(read_snapshot_index(copy_), walk_project_files(project_));
  // The index is sorted, one "size TAB ns TAB path" line each.
  std::string index = base::read_file(copy_ / ".vorb/snapshot");
  // The first sorted line is `chapters/b.qmd`, 1 byte ("b"), so the index starts "1\t". The next
  // line is `data.csv`, 3 bytes ("1,2"), which gives "\n3\t" right after the path.
  EXPECT_EQ(index.substr(0, 2), "1\t");
  EXPECT_NE(index.find("\tchapters/b.qmd\n3\t"), std::string::npos) << index;
  // No temporary index file is left behind once the index is written.
  EXPECT_FALSE(fs::exists(copy_ / ".vorb/snapshot.tmp"));

  EXPECT_TRUE(sync_snapshot(project_, copy_).empty());
  EXPECT_TRUE(plan_snapshot_sync(project_, copy_).empty());

  // The stamp includes the modification time, so a touched file counts as changed although its
  // bytes are the same.
  set_mtime(project_ / "index.qmd", std::chrono::hours(1));  // touched, same contents
  fs::remove(project_ / "data.csv");
  write_file(project_ / "new.md", "n");
  SnapshotChanges planned = plan_snapshot_sync(project_, copy_);
  // The fields are, in order, added, changed, removed and passed over.
  EXPECT_EQ(planned, (SnapshotChanges{{"new.md"}, {"index.qmd"}, {"data.csv"}, {}}));
  // Syncing applies exactly what the plan predicted.
  EXPECT_EQ(sync_snapshot(project_, copy_), planned);
  EXPECT_FALSE(fs::exists(copy_ / "data.csv"));
  EXPECT_TRUE(sync_snapshot(project_, copy_).empty());

  // The index still lists this file, but the plan also checks the copy itself and reports the
  // missing file as changed.
  fs::remove(copy_ / "chapters/b.qmd");  // a lost copy counts as changed
  EXPECT_EQ(plan_snapshot_sync(project_, copy_).changed, (Paths{"chapters/b.qmd"}));
}

TEST_F(SnapshotTest, IndexReadingIsAllOrNothing) {
  fs::create_directories(copy_ / ".vorb");
  auto index_of = [&](const std::string& text) {
    write_file(copy_ / ".vorb/snapshot", text);
    return read_snapshot_index(copy_);
  };
  // The path is the last field, so a tab inside it survives a save and a read.
  SnapshotIndex tabbed = {{"a\tb.qmd", FileStamp{5, 1700000000123456789}}};
  save_snapshot_index(copy_, tabbed);
  EXPECT_EQ(read_snapshot_index(copy_), tabbed);
  // A leading '+' is accepted and the CR before LF is dropped; the second "x" line replaces the
  // first.
  EXPECT_EQ(index_of("5\t+7\tx\r\n6\t8\tx\n"), (SnapshotIndex{{"x", FileStamp{6, 8}}}));
  EXPECT_EQ(index_of("5\t7\tlast-without-lf"),
            (SnapshotIndex{{"last-without-lf", FileStamp{5, 7}}}));
  // A size of 2^128−1 does not fit, so the whole index reads as empty.
  EXPECT_EQ(index_of("340282366920938463463374607431768211455\t1\tbig\n"), SnapshotIndex{});
  // The same number does fit a modification time, which is an unsigned 128-bit value; this is its
  // largest.
  EXPECT_EQ(index_of("1\t340282366920938463463374607431768211455\tbig\n").at("big").modified_ns,
            ~static_cast<unsigned __int128>(0));
  // One bad line (two fields, a blank line, a bare sign, an empty or negative field, or a size
  // that is not a number) empties the whole index, even after good lines.
  for (const char* damaged : {"1\t2\ta\n12\t34\n", "1\t2\ta\n\n3\t4\tb\n", "+\t1\tx\n", "1\t\tx\n",
                              "-1\t2\tx\n", "1\t2\tok\n\xff\t1\tx\n"}) {
    EXPECT_TRUE(index_of(damaged).empty()) << damaged;
  }
  EXPECT_TRUE(index_of("").empty());
  // Written by hand: out of order, a path twice (the later line wins).
  EXPECT_EQ(index_of("1\t2\tb\n3\t4\ta\n5\t6\tb\n"),
            (SnapshotIndex{{"a", FileStamp{3, 4}}, {"b", FileStamp{5, 6}}}));
}

// The sorted order here is "a.qmd", "b-c.qmd", "b.qmd", "b/c.qmd", since '-' < '.' < '/'.
TEST_F(SnapshotTest, AnIndexOutOfOrderStillMatchesTheProject) {
  for (const char* f : {"a.qmd", "b/c.qmd", "b.qmd", "b-c.qmd"}) write_file(project_ / f, f);
  sync_snapshot(project_, copy_);
  std::string text = base::read_file(copy_ / ".vorb/snapshot");
  std::vector<std::string> lines;
  // Splits the index into lines that each keep their LF; every line the save writes ends in one.
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end + 1 - pos));
    pos = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  // Shuffles the lines and repeats the last one: reading keys entries by path, so the plan still
  // matches the project.
  write_file(copy_ / ".vorb/snapshot", lines[3] + lines[1] + lines[0] + lines[2] + lines[3]);
  EXPECT_TRUE(plan_snapshot_sync(project_, copy_).empty());
}

// A directory is named once, by its own name, rather than by each file under it. DEL counts as a
// control character, CR and LF get their own line-break reason, and the entries follow the raw
// names' order ("tab\t.png" before "t\x7f").
TEST_F(SnapshotTest, NamesThatAreNotUtf8OrHoldAControlCharacterArePassedOverAndNamedEscaped) {
  for (const char* f :
       {"a\xff"
        "b.qmd",
        "a\xf0\x9f\x98\x80", "dir\xfe/inner.qmd", "esc\x1b[2J.png", "r", "dir\nline/p.qmd",
        "cr\r.qmd", "tab\t.png", "t\x7f/c1\u0085.csv", "rtl\u202e.png"}) {
    write_file(project_ / f, "x");
  }
  // A format character is no control character: the file builds, and messages escape its name.
  EXPECT_EQ(keys(walk_project_files(project_)), (Paths{"a\xf0\x9f\x98\x80", "r", "rtl\u202e.png"}));
  const SnapshotChanges changes = sync_snapshot(project_, copy_);
  EXPECT_EQ(changes.added, (Paths{"a\xf0\x9f\x98\x80", "r", "rtl\u202e.png"}));
  EXPECT_EQ(changes.passed_over,
            (std::vector<PassedOver>{
                {"a\\xffb.qmd", "file name is not valid UTF-8; left out of the build"},
                {"cr\\x0d.qmd", "file name holds a line break; left out of the build"},
                {"dir\\x0aline", "directory name holds a line break; left out of the build"},
                {"dir\\xfe", "directory name is not valid UTF-8; left out of the build"},
                {"esc\\x1b[2J.png", "file name holds a control character; left out of the build"},
                {"tab\\x09.png", "file name holds a control character; left out of the build"},
                {"t\\x7f", "directory name holds a control character; left out of the build"}}));
  // The copy's index reads back whole: a second look finds nothing to do.
  EXPECT_TRUE(plan_snapshot_sync(project_, copy_).empty());
}

// A pipe, socket or device cannot be copied: each is named with what it is, whether it stands in
// the project or a link inside leads to it; a link to one outside is a link that leaves.
TEST_F(SnapshotTest, SpecialFilesArePassedOverWithWhatTheyAre) {
  write_file(project_ / "index.qmd", "i");
  // Without a FIFO, none of the special cases can be set up, so the test is skipped.
  if (::mkfifo((project_ / "data.fifo").c_str(), 0600) != 0) GTEST_SKIP() << "no FIFO here";
  // A link inside the project to the pipe is reported as a pipe under the link's own name.
  fs::create_symlink("data.fifo", project_ / "fifo-link.csv");
  fs::create_directories(dir_ / "outside");
  ASSERT_EQ(::mkfifo((dir_ / "outside/pipe").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "outside/pipe", project_ / "outside-pipe.csv");
  // A device only where this process may make one (mknod needs privilege).
  const bool device = ::mknod((project_ / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0;
  std::vector<PassedOver> expected = {
      {"data.fifo", "named pipe (FIFO), not a regular file; left out of the build"},
      {"fifo-link.csv", "named pipe (FIFO), not a regular file; left out of the build"},
      {"outside-pipe.csv", std::string(kLinkLeavesProject)}};
  // The device entry is expected only when `mknod` succeeded above.
  if (device) {
    expected.push_back({"zero", "character device, not a regular file; left out of the build"});
  }
  const SnapshotChanges changes = sync_snapshot(project_, copy_);
  EXPECT_EQ(changes.added, Paths{"index.qmd"});
  EXPECT_EQ(changes.passed_over, expected);
  // Planning reports the same list without copying.
  EXPECT_EQ(plan_snapshot_sync(project_, copy_).passed_over, expected);
}

// An .html file named as the page of a source beside it would replace that page when the renderer
// copies it as a resource: it stays out of the copy, named with the source. Elsewhere an .html
// file is an ordinary file of the project.
TEST_F(SnapshotTest, FilesNamedAsAPageOfASourceStayOut) {
  // Kept are `saved.html` (no source beside it), `_inc.html` and `_d/x.html` (an underscore source
  // or directory), `q.html.bak`, `p.htm`, and `Q.html`, whose match is case-sensitive.
  for (const char* name : {"p.qmd", "p.html", "n/nb.ipynb", "n/nb.html", "r.Rmd", "r.html", "m.md",
                           "m.html", "saved.html", "_inc.qmd", "_inc.html", "_d/x.qmd", "_d/x.html",
                           "q.qmd", "q.html.bak", "Q.html", "p.htm"}) {
    write_file(project_ / name, name);
  }
  const std::vector<PassedOver> expected = {
      {"m.html",
       "the page rendered from `m.md` has this file's name; left out of the build so "
       "that it cannot replace the page"},
      {"n/nb.html",
       "the page rendered from `n/nb.ipynb` has this file's name; left out of the "
       "build so that it cannot replace the page"},
      {"p.html",
       "the page rendered from `p.qmd` has this file's name; left out of the build so "
       "that it cannot replace the page"},
      {"r.html",
       "the page rendered from `r.Rmd` has this file's name; left out of the build so "
       "that it cannot replace the page"},
  };
  const SnapshotChanges changes = sync_snapshot(project_, copy_);
  EXPECT_EQ(changes.passed_over, expected);
  EXPECT_EQ(changes.added,
            (Paths{"Q.html", "_d/x.html", "_d/x.qmd", "_inc.html", "_inc.qmd", "m.md", "n/nb.ipynb",
                   "p.htm", "p.qmd", "q.html.bak", "q.qmd", "r.Rmd", "saved.html"}));
  EXPECT_FALSE(fs::exists(copy_ / "p.html"));
  EXPECT_EQ(plan_snapshot_sync(project_, copy_).passed_over, expected);
  // A copy that holds one from before loses it.
  write_file(copy_ / "p.html", "old");
  fs::remove(project_ / "p.qmd");
  // Without `p.qmd`, `p.html` is an ordinary file again, so the sync adds it over the stale copy.
  EXPECT_EQ(sync_snapshot(project_, copy_).added, Paths{"p.html"});
  write_file(project_ / "p.qmd", "again");
  // With the source back, the file is passed over again and removed from the copy.
  EXPECT_EQ(sync_snapshot(project_, copy_).removed, Paths{"p.html"});
  EXPECT_FALSE(fs::exists(copy_ / "p.html"));
}

// A name as long as the file system allows is copied: the temporary name beside it is cut back to
// fit, never inside a character. A page source whose page file would be longer than that cannot be
// rendered: it is passed over, named with the reason.
TEST_F(SnapshotTest, NamesUpToTheSystemLimitAreCopied) {
  // `accented` is 245 + 2 + 4 = 251 bytes; the cut of its temporary name must not split the
  // two-byte é.
  const std::string longest(255, 'L'), accented = std::string(245, 'a') + "\xc3\xa9.qmd";
  // 250 + ".qmd" is 254 bytes, and its page, 250 + ".html", is exactly 255 bytes, so it still
  // fits.
  const std::string page = "dir/" + std::string(250, 'd') + ".qmd";  // its page file: 255 bytes
  // `too_long`'s page would be 251 + 5 = 256 bytes and is passed over. `ipynb` is 255 bytes, but
  // its page is 249 + 5 = 254, so it is copied.
  const std::string too_long = std::string(251, 'p') + ".qmd",
                    ipynb = std::string(249, 'i') + ".ipynb";
  for (const std::string& name : {longest, accented, page, too_long, ipynb})
    write_file(project_ / name, name);
  const SnapshotChanges changes = sync_snapshot(project_, copy_);
  EXPECT_EQ(changes.added, (Paths{longest, accented, page, ipynb}));
  EXPECT_EQ(
      changes.passed_over,
      (std::vector<PassedOver>{
          {too_long,
           "name is too long to make its .html page (over 255 bytes); left out of the build"}}));
  for (const std::string& name : changes.added) EXPECT_EQ(base::read_file(copy_ / name), name);
  EXPECT_TRUE(plan_snapshot_sync(project_, copy_).empty());
}

TEST_F(SnapshotTest, IncrementalInputs) {
  write_file(dir_ / "site/chapters/b.html", "");
  fs::path site = dir_ / "site";
  // Only a changed page source whose `.html` already exists in the site yields a list of inputs.
  EXPECT_EQ(incremental_inputs({{}, {"chapters/b.qmd"}, {}, {}}, site), Paths{"chapters/b.qmd"});
  // Each of these gives no list: an underscore file, a non-page file, a differently cased
  // extension, a page with no `.html`, or a name with no extension.
  for (const char* changed : {"_common.qmd", "refs.bib", "chapters/b.QMD", "c.qmd", "noext"}) {
    EXPECT_EQ(incremental_inputs({{}, {changed}, {}, {}}, site), std::nullopt) << changed;
  }
  // An added file, or no change at all, also gives no list.
  EXPECT_EQ(incremental_inputs({{"x.qmd"}, {"chapters/b.qmd"}, {}, {}}, site), std::nullopt);
  EXPECT_EQ(incremental_inputs({{}, {}, {}, {}}, site), std::nullopt);
}

TEST_F(SnapshotTest, PagesWhoseRenderFailedJoinTheInputsWithoutTheirHtml) {
  write_file(dir_ / "site/chapters/b.html", "");
  fs::path site = dir_ / "site";
  const Paths failed{"c.qmd"};  // no c.html: its render failed
  // A failed page joins the inputs although it has no `.html`, and does so even when nothing
  // changed.
  EXPECT_EQ(incremental_inputs({{}, {"c.qmd"}, {}, {}}, site, failed), Paths{"c.qmd"});
  EXPECT_EQ(incremental_inputs({{}, {}, {}, {}}, site, failed), Paths{"c.qmd"});
  EXPECT_EQ(incremental_inputs({{}, {"chapters/b.qmd"}, {}, {}}, site, failed),
            (Paths{"c.qmd", "chapters/b.qmd"}));
  // A page without `.html` that is not in the failed list still gives no list.
  EXPECT_EQ(incremental_inputs({{}, {"d.qmd"}, {}, {}}, site, failed), std::nullopt)
      << "d.qmd has no html and did not fail";
  // Additions and non-page changes give no list, whatever failed before.
  EXPECT_EQ(incremental_inputs({{"x.qmd"}, {}, {}, {}}, site, failed), std::nullopt);
  EXPECT_EQ(incremental_inputs({{}, {"refs.bib"}, {}, {}}, site, failed), std::nullopt);
}

TEST_F(SnapshotTest, UnrenderedPagesAreRecordedInTheCopy) {
  EXPECT_EQ(read_unrendered(copy_), Paths{});
  const Paths sources{"a b.qmd", "line\nbreak.qmd", "tab\tname.md"};
  // Names with a space, a line break or a tab read back unchanged.
  save_unrendered(copy_, sources);
  EXPECT_EQ(read_unrendered(copy_), sources);
  // Saving an empty list removes the file, and doing it again when the file is already gone does
  // not throw.
  save_unrendered(copy_, {});
  EXPECT_EQ(read_unrendered(copy_), Paths{});
  EXPECT_FALSE(fs::exists(copy_ / ".vorb/unrendered"));
  save_unrendered(copy_, {});  // nothing to remove
}

TEST_F(SnapshotTest, CopyIntoCopyReplacesDirectoriesAndFilesInTheWay) {
  write_file(project_ / "a/b.txt", "file");
  write_file(copy_ / "a", "a file where a directory belongs");
  write_file(copy_ / "x/inner", "a directory where a file belongs");
  write_file(project_ / "x", "now a file");
  // Copying replaces a file standing where a directory is needed, and a directory standing where a
  // file is needed.
  copy_into_copy(project_ / "a/b.txt", copy_ / "a/b.txt");
  copy_into_copy(project_ / "x", copy_ / "x");
  EXPECT_EQ(base::read_file(copy_ / "a/b.txt"), "file");
  EXPECT_EQ(base::read_file(copy_ / "x"), "now a file");
  // After the replacement, `a` holds only the copied file.
  EXPECT_EQ(std::distance(fs::directory_iterator(copy_ / "a"), fs::directory_iterator()), 1);
  try {
    // A missing source surfaces as a `std::system_error` with the no-such-file code.
    copy_into_copy(project_ / "gone", copy_ / "gone");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

TEST_F(SnapshotTest, FreezeCopyBackOnlyCopiesWhatDiffers) {
  write_file(project_ / "index.qmd", "i");
  sync_snapshot(project_, copy_);
  // With no `_freeze` in the copy, nothing is copied back.
  copy_freeze_back(copy_, project_);  // no _freeze: nothing
  write_file(copy_ / "_freeze/index/execute-results/html.json", "{}");
  copy_freeze_back(copy_, project_);
  EXPECT_EQ(base::read_file(project_ / "_freeze/index/execute-results/html.json"), "{}");
  // The next update of the copy sees the project's new _freeze file as unchanged.
  EXPECT_TRUE(plan_snapshot_sync(project_, copy_).empty());

  // Same size and time: left alone, index untouched.
  auto before = fs::last_write_time(copy_ / ".vorb/snapshot");
  // Same size (2 bytes) and the same time as the copy's file: it is not copied, and the index is
  // not rewritten.
  write_file(project_ / "_freeze/index/execute-results/html.json", "[]");
  fs::last_write_time(project_ / "_freeze/index/execute-results/html.json",
                      fs::last_write_time(copy_ / "_freeze/index/execute-results/html.json"));
  copy_freeze_back(copy_, project_);
  EXPECT_EQ(base::read_file(project_ / "_freeze/index/execute-results/html.json"), "[]");
  EXPECT_EQ(fs::last_write_time(copy_ / ".vorb/snapshot"), before);
}

TEST_F(SnapshotTest, CopyFailureNamesThePathAndKeepsTheIndex) {
  write_file(project_ / "a.qmd", "a");
  sync_snapshot(project_, copy_);
  std::string index = base::read_file(copy_ / ".vorb/snapshot");
  write_file(project_ / "d/e/f.qmd", "f");
  // A file `d` in the copy makes creating `d/e` fail with "Not a directory".
  write_file(copy_ / "d", "a file two levels up blocks the directories");
  try {
    sync_snapshot(project_, copy_);
    FAIL();
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.display(), "copying d/e/f.qmd: Not a directory");
  }
  // The failed sync leaves the index as it was, so the next sync still sees `d/e/f.qmd` as new.
  EXPECT_EQ(base::read_file(copy_ / ".vorb/snapshot"), index);
}

}  // namespace
}  // namespace vorb::render

/*
 * Implements `vorb init`: it creates starter files for a Vorb Hub project from text templates,
 * writes only those not already present, completes .gitignore and installs the vorb-html
 * extension. init_project resolves and canonicalizes the directory, and an existing _quarto.yml
 * there makes it adopt the project. It takes the title from the arguments, the Quarto title or the
 * directory name, and the slug from the arguments or the directory name, then validates both
 * before anything is written. init_files fills the templates through fill, which replaces «name»
 * placeholders, with the title escaped by escape_quoted. Each file is written through
 * write_new_file, which never replaces an existing file. merge_gitignore works only on text;
 * update_gitignore does the reading and writing around it and follows links.
 */
#include "vorb-cli/init.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-cli/terminal.h"
#include "vorb-core/config.h"
#include "vorb-render/extension.h"
#include "vorb-render/nav.h"
#include "vorb-render/project.h"
#include "vorb-render/quarto_nav.h"

namespace vorb::cli {
namespace fs = std::filesystem;
using base::ChainedError;

namespace {

// Placeholders: «slug» unchanged, «title» already escaped, «kind» either "blog" or "project";
// filled in init_files.
constexpr std::string_view kSettingsTemplate =
    R"(# Vorb Hub project settings. `vorb schema config` prints the full schema.

[project]
slug = "«slug»"
title = "«title»"
kind = "«kind»"
description = ""

[access]
# Who can read pages by default: public | internal | private (repo readers).
tier = "private"
# Extra readers: grants = { users = ["github-login"], teams = ["Vorb-Research/team"] }

[build]
# base | python | julia | python-julia | cuda
image = "base"
timeout = "30m"

[resources]
# repo = "Vorb-Research/«slug»"

# LaTeX macros for every page. Use literal strings ('…') so backslashes stay as written.
# [math]
# macros = { R = '\mathbb{R}', KL = 'D_{\mathrm{KL}}\left(#1 \,\|\, #2\right)' }
# macros_file = "macros.tex"   # \newcommand lines shared with LaTeX papers
)";

constexpr std::string_view kGlossary =
    R"(# Terms pages can mark with [text]{.term} or [text]{.term key=…}.
entropy:
  term: Entropy
  definition: The expected surprise of a random variable, $H(X) = -\sum_x p(x) \log p(x)$.
  aliases: [Shannon entropy]
)";

// «extra» is "\nnumber-sections: true" for the thesis template and empty otherwise, so that
// setting gets its own line after the bibliography.
constexpr std::string_view kQuartoTemplate = R"(project:
  type: website

website:
  title: "«title»"

format: vorb-html
bibliography: references.bib«extra»

execute:
  freeze: auto
)";

constexpr std::string_view kReferences = R"(@article{doe2020,
  title   = {An Example Article},
  author  = {Doe, Jane and Roe, Richard},
  journal = {Journal of Examples},
  year    = {2020}
}
)";

constexpr std::string_view kNoteIndexTemplate = R"(---
title: "«title»"
---

Write in Quarto Markdown. Vorb Hub adds a few things on top:

- glossary terms: [entropy]{.term} (define them in `glossary.yml`);
- links to other projects: `[see intro](vorb:other-project/intro)`;
- callouts, asides, theorems and numbered equations, as in Quarto.

::: {.callout-tip}
Run `vorb preview` to see the page as it will look on the hub, and `vorb check` before pushing.
:::
)";

constexpr std::string_view kBlogIndexTemplate = R"(---
title: "«title»"
---

Posts live in `posts/`. Each one needs a `date`, and can have `author` and `categories`.
)";

constexpr std::string_view kFirstPostTemplate = R"(---
title: "First post"
date: «date»
author: "Your Name"
categories: [news]
description: "One sentence shown in the post list and the feed."
---

Write the post here.
)";

constexpr std::string_view kThesisIndexTemplate = R"(---
title: "«title»"
---

## Abstract {.unnumbered}

A short summary of the thesis.
)";

constexpr std::string_view kChapterTemplate = R"(---
title: "«chapter»"
order: «order»
---

## Overview

Text.
)";

using Values = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Replaces each «name» of `tmpl` by its value in one left-to-right pass, so an inserted value is
// never searched for placeholders itself.
std::string fill(std::string_view tmpl, Values values) {
  // Each guillemet takes two bytes in UTF-8, so every offset below uses kOpen.size() and
  // kClose.size() rather than 1.
  static constexpr std::string_view kOpen = "«", kClose = "»";
  std::string out;
  out.reserve(tmpl.size() + 64);
  size_t pos = 0;
  while (pos < tmpl.size()) {
    size_t open = tmpl.find(kOpen, pos);
    // An opening mark with no closing mark after it ends the loop; the rest is then copied as is
    // by the append after the loop.
    if (open == std::string_view::npos) break;
    size_t close = tmpl.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    std::string_view name = tmpl.substr(open + kOpen.size(), close - open - kOpen.size());
    const std::string_view* value = nullptr;
    for (const auto& [key, text] : values) {
      // No break, so when a name is listed twice the last value wins.
      if (key == name) value = &text;
    }
    out.append(tmpl.substr(pos, open - pos));
    if (value) {
      out.append(*value);
    } else {
      // An unknown name is kept with its marks, e.g. fill("a«x»b", {{"y", "1"}}) gives "a«x»b".
      out.append(tmpl.substr(open, close + kClose.size() - open));
    }
    pos = close + kClose.size();
  }
  out.append(tmpl.substr(pos));
  return out;
}

void append_unicode_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// The date is taken in UTC; the 16-byte buffer holds "YYYY-MM-DD" and its terminating NUL for any
// four-digit year.
std::string today_utc() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
  return text;
}

bool path_taken(const fs::path& path) {
  // Whatever stands there is kept, a dangling symbolic link included: writing through it would
  // create a file somewhere else, and replacing it would lose the link.
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  // Any error other than a missing entry also reports the path as free; write_new_file still
  // refuses to replace what is there.
  return !ec && status.type() != fs::file_type::not_found;
}

enum class Created { Yes, AlreadyThere };

// Writes a new file without ever replacing one: the bytes go to a temporary sibling that is then
// renamed into place only if nothing has appeared there meanwhile. Throws the system's error.
Created write_new_file(const fs::path& path, std::string_view content) {
  fs::path temp;
  int fd = -1;
  // Temporary names carry the process id and an attempt number. O_EXCL turns a name already in use
  // into EEXIST, which moves on to the next number. After attempt 100, or on any other error, the
  // call throws.
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = path.parent_path() / ("." + path.filename().string() + ".init-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(attempt));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw base::os_error(errno);
  }
  // Closes the descriptor when it is still open, removes the temporary file, and returns the error
  // for the caller to throw.
  auto fail = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return base::os_error(err);
  };
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    // Interrupted writes are retried, and partial writes advance the view until every byte is
    // written.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail(errno);
    content.remove_prefix(static_cast<size_t>(n));
  }
  // The data is flushed before the rename, so the final name does not appear on a file whose bytes
  // were never written out.
  if (::fsync(fd) != 0) throw fail(errno);
  int closed = ::close(fd);
  // Cleared before the result is checked, so that fail does not close the descriptor a second
  // time.
  fd = -1;
  if (closed != 0) throw fail(errno);
  // RENAME_NOREPLACE fails with EEXIST when something was created at the path after path_taken
  // looked at it; the user's file then stays and the temporary file is removed.
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return Created::Yes;
  }
  if (errno == EEXIST) {
    ::unlink(temp.c_str());
    return Created::AlreadyThere;
  }
  // File systems without RENAME_NOREPLACE: the path was checked free just before.
  if ((errno == EINVAL || errno == ENOSYS) && ::rename(temp.c_str(), path.c_str()) == 0) {
    return Created::Yes;
  }
  throw fail(errno);
}

// The system's reason of a ChainedError from the file helpers, whose outer texts name the path.
ChainedError system_reason(const ChainedError& error) { return ChainedError(error.chain().back()); }

// Finds the real .gitignore, reads it, adds the missing scratch entries and writes the result
// atomically, printing which entries were added.
void update_gitignore(const fs::path& root) {
  fs::path path = root / ".gitignore";
  std::error_code ec;
  // A linked .gitignore is updated where it lives instead of being replaced by a plain file; a
  // link whose target does not exist yet gets that target created, as writing through it would.
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  std::string present;
  // The error code is not checked here: a missing file or link target reads as not_found, so
  // present stays "" and the file is created.
  fs::file_status status = fs::status(path, ec);
  if (status.type() != fs::file_type::not_found) {
    // Read as bytes: entries are compared byte for byte and the old text is kept exactly, so a
    // file that is not UTF-8 is completed like any other instead of being replaced.
    try {
      present = base::read_file(path);
    } catch (const ChainedError& e) {
      throw system_reason(e).context("reading .gitignore");
    }
  }
  std::optional<GitignoreUpdate> update = merge_gitignore(present);
  // Every entry is already there: nothing is written and nothing is printed.
  if (!update) return;
  try {
    base::write_file_atomic(path, update->text);
  } catch (const ChainedError& e) {
    // Keeps only the system's reason and drops the texts naming the path, as in the read above.
    throw system_reason(e);
  }
  std::string joined;
  for (const auto& line : update->added) {
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  print_ok("added " + joined + " to .gitignore");
}

}  // namespace

std::string escape_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t pos = 0;
  while (pos < text.size()) {
    std::optional<base::DecodedCodePoint> decoded = base::decode_utf8(text, pos);
    if (!decoded) {
      out += "\uFFFD";
      ++pos;
      continue;
    }
    char32_t c = decoded->code_point;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
            c == 0xFFFE || c == 0xFFFF) {
          append_unicode_escape(out, c);
        } else {
          // Copies the original bytes of the code point rather than encoding it again.
          out.append(text.substr(pos, decoded->length));
        }
    }
    pos += decoded->length;
  }
  return out;
}

// The loop runs while start <= size so that the last piece is reached. "my-first_note" gives "My
// First Note", and "--a" gives "A".
std::string title_from_directory_name(std::string_view name) {
  std::string title;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("-_ ", start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) {
      if (!title.empty()) title += ' ';
      title += base::capitalize_first(name.substr(start, end - start));
    }
    start = end + 1;
  }
  return title;
}

std::vector<InitFile> init_files(const InitContent& content) {
  // The title is escaped once, and that escaped text is used wherever it lands between double
  // quotes.
  const std::string quoted = escape_quoted(content.title);
  // Only Blog maps to "blog"; Note and Thesis both map to "project".
  const std::string_view kind = content.template_ == ProjectTemplate::Blog ? "blog" : "project";
  std::vector<InitFile> files;
  files.push_back({"vorb.toml", fill(kSettingsTemplate,
                                     {{"slug", content.slug}, {"title", quoted}, {"kind", kind}})});
  files.push_back({"glossary.yml", std::string(kGlossary)});
  // When adopting, the project's own Quarto files are left alone, so only the two Vorb files are
  // offered.
  if (content.adopting == Adopting::Yes) return files;

  const std::string_view extra =
      content.template_ == ProjectTemplate::Thesis ? "\nnumber-sections: true" : "";
  files.push_back({"_quarto.yml", fill(kQuartoTemplate, {{"title", quoted}, {"extra", extra}})});
  files.push_back({"references.bib", std::string(kReferences)});
  // The page front matter is YAML too: the title goes in escaped like everywhere else, so that a
  // quotation mark or backslash in it cannot break the page or change its title.
  switch (content.template_) {
    case ProjectTemplate::Note:
      files.push_back({"index.qmd", fill(kNoteIndexTemplate, {{"title", quoted}})});
      break;
    case ProjectTemplate::Blog:
      files.push_back({"index.qmd", fill(kBlogIndexTemplate, {{"title", quoted}})});
      // The date goes in unquoted and unescaped, so it has to be in the form today_utc gives.
      files.push_back({"posts/first-post.qmd", fill(kFirstPostTemplate, {{"date", content.date}})});
      break;
    case ProjectTemplate::Thesis: {
      files.push_back({"index.qmd", fill(kThesisIndexTemplate, {{"title", quoted}})});
      static constexpr std::pair<std::string_view, std::string_view> kChapters[] = {
          {"01-introduction", "Introduction"},
          {"02-methods", "Methods"},
          {"03-results", "Results"}};
      // Numbering starts at 1, so the order values "1", "2" and "3" match the file names'
      // prefixes.
      int order = 0;
      for (const auto& [file, chapter] : kChapters) {
        std::string number = std::to_string(++order);
        files.push_back({"chapters/" + std::string(file) + ".qmd",
                         fill(kChapterTemplate, {{"chapter", chapter}, {"order", number}})});
      }
      break;
    }
  }
  return files;
}

std::optional<GitignoreUpdate> merge_gitignore(std::string_view present) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // The last piece is always processed. A file ending in "\n" yields a final empty line, and that
  // line matches no entry.
  while (start <= present.size()) {
    size_t end = present.find('\n', start);
    if (end == std::string_view::npos) end = present.size();
    std::string_view line = present.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(base::trim_white_space(line));
    start = end + 1;
  }
  GitignoreUpdate update;
  for (std::string_view wanted : kGitignoreLines) {
    bool found = false;
    for (std::string_view line : lines) found = found || line == wanted;
    if (!found) update.added.emplace_back(wanted);
  }
  if (update.added.empty()) return std::nullopt;
  update.text = present;
  // An empty file gets no leading line feed; a non-empty one without a final line feed gets one
  // before the new entries.
  if (!update.text.empty() && update.text.back() != '\n') update.text += '\n';
  for (const auto& line : update.added) update.text += line + "\n";
  return update;
}

ExitCode init_project(const InitArgs& args) {
  std::error_code ec;
  // Succeeds when the directory already exists; the error is raised only for a real failure.
  fs::create_directories(args.dir, ec);
  if (ec) throw ChainedError(ec.message()).context("creating " + args.dir.string());
  // Canonicalizing gives "." or a trailing slash a real last component, so the directory's name
  // can feed the title and the slug.
  const fs::path root = fs::canonical(args.dir, ec);
  if (ec) throw ChainedError(ec.message());

  const Adopting adopting =
      fs::is_regular_file(root / "_quarto.yml", ec) ? Adopting::Yes : Adopting::No;
  const std::string dir_name =
      root.has_filename() ? base::utf8_lossy(root.filename().string()) : "project";

  std::optional<std::string> quarto_title;
  if (adopting == Adopting::Yes) {
    // An unreadable or broken _quarto.yml only means there is no title to take from it.
    try {
      quarto_title = render::read_quarto_nav(base::read_file(root / "_quarto.yml")).title;
    } catch (const std::exception&) {
    }
  }

  InitContent content;
  content.template_ = args.template_;
  content.adopting = adopting;
  // Precedence: the --title argument, then the Quarto website title, then the directory name.
  content.title = args.title     ? *args.title
                  : quarto_title ? *quarto_title
                                 : title_from_directory_name(dir_name);
  content.slug = args.slug ? *args.slug : render::slugify(dir_name);
  content.date = today_utc();

  core::ProjectConfig config;
  config.project.slug = content.slug;
  config.project.title = content.title;
  config.project.kind = args.template_ == ProjectTemplate::Blog ? core::ProjectKind::Blog
                                                                : core::ProjectKind::Project;
  // The same slug, title and kind the files will carry are validated first. A bad value stops the
  // command before any file exists, with all its problems joined by "; ".
  std::vector<std::string> problems = core::validate_project_config(config);
  if (!problems.empty()) {
    std::string joined;
    for (const auto& problem : problems) {
      if (!joined.empty()) joined += "; ";
      joined += problem;
    }
    throw ChainedError(joined);
  }

  for (const InitFile& file : init_files(content)) {
    const fs::path path = root / file.path;
    // This check skips most existing files without touching them; write_new_file covers a file
    // that shows up afterwards.
    if (path_taken(path)) {
      print_dimmed("  kept " + file.path + " (already exists)");
      continue;
    }
    // Needed for the posts/ and chapters/ pages; for a top-level file it is the root, which
    // already exists.
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw ChainedError(ec.message());
    Created created;
    try {
      created = write_new_file(path, file.content);
    } catch (ChainedError& e) {
      // Adds the relative path of the file, on top of the system's reason.
      throw std::move(e).context("writing " + file.path);
    }
    if (created == Created::AlreadyThere) {
      print_dimmed("  kept " + file.path + " (already exists)");
    } else {
      print_ok("wrote " + one_line(file.path));
    }
  }

  // Runs after the files and before the extension. A throw from here on leaves the files already
  // written in place.
  update_gitignore(root);

  std::vector<fs::path> written = render::install_extension(root);
  // Nothing is printed when install_extension wrote no file.
  if (!written.empty()) {
    print_ok("wrote _extensions/vorb (vorb-html " + render::embedded_extension_version() + ")");
  }
  if (adopting == Adopting::Yes) {
    print_note(
        "left _quarto.yml as it is; `vorb preview` renders with vorb-html regardless of its "
        "format");
  }
  // Shows the directory as it was given, not the canonical root.
  print_ok("ready: run `vorb preview` in " + shown_path(args.dir));
  return ExitCode::Success;
}

}  // namespace vorb::cli

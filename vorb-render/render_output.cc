/*
 * Turns a render directory into a RenderOutput. Its regular files are walked and sorted segment by
 * segment, then each is skipped, kept as an asset, or read as a page when it is HTML. A page must
 * hold this render's record (parse_rendered_page with record_key); it then gets its served path,
 * the source beside it under root, the title rule and its includes. Rejected files become
 * diagnostics appended to the caller's vector, while an HTML file that cannot be read or is not
 * UTF-8 ends the whole call with an exception.
 */
#include "vorb-render/render_output.h"

#include <algorithm>
#include <set>

#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-base/walk.h"
#include "vorb-core/page.h"
#include "vorb-postproc/first_element.h"
#include "vorb-render/includes.h"
#include "vorb-render/nav.h"
#include "vorb-render/page_reader.h"

namespace vorb::render {
namespace fs = std::filesystem;
namespace {

// Splits on every '/' and keeps empty segments: "a//b" gives {"a", "", "b"} and "" gives {""}, so
// the result is never empty. On the last segment slash is npos, and substr takes the rest.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// Segment by segment, each bytewise: "d/index.html" sorts before "d.html".
bool segment_less(const std::string& a, const std::string& b) {
  // A whole-string compare would put "d.html" first, since '.' sorts below '/'. Here "d" is a
  // proper prefix of "d.html", so the directory's files come first.
  auto sa = segments(a), sb = segments(b);
  return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end());
}

// The regular files below the render directory (symbolic links are not followed and not
// collected), in segment order. A directory that cannot be read, or any other walk error, is passed
// over and the walk goes on with the next entry.
std::vector<std::string> walk_render_dir(const fs::path& render_dir) {
  std::vector<std::string> files;
  base::walk_directory(
      render_dir, base::FollowLinks::No,
      [&](const base::WalkEntry& entry) {
        if (entry.type == base::EntryType::File) {
          std::string text = base::utf8_lossy(entry.relative);
          std::replace(text.begin(), text.end(), '\\', '/');
          files.push_back(std::move(text));
        }
        return base::WalkAction::Continue;
      },
      [](const base::WalkError&) {});
  // Sorting makes the result independent of the order the file system lists entries in.
  // ingest_render_output relies on this to decide which of two pages with the same path is kept.
  std::sort(files.begin(), files.end(), segment_less);
  return files;
}

enum class FileKind { Skipped, Asset, Page };

// Skips anything under site_libs/, a top-level search.json, any path with a segment starting with
// '.', files under a "_files/libs/" directory, and source files. Extensions compare
// case-sensitively, so "a.HTML" is an asset and only ".html" makes a page; "img/logo" has no dot
// and is an asset.
FileKind classify(std::string_view rel) {
  if (rel.substr(0, 10) == "site_libs/" || rel == "search.json") return FileKind::Skipped;
  for (auto segment : segments(rel))
    if (!segment.empty() && segment.front() == '.') return FileKind::Skipped;
  if (rel.find("_files/libs/") != std::string_view::npos) return FileKind::Skipped;
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so name is all of rel.
  std::string_view name = rel.substr(rel.rfind('/') + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return FileKind::Asset;
  std::string_view ext = name.substr(dot + 1);
  if (ext == "md" || ext == "qmd" || ext == "Rmd" || ext == "ipynb") return FileKind::Skipped;
  return ext == "html" ? FileKind::Page : FileKind::Asset;
}

// "index" gives "", "docs/index" gives "docs", and "a/b" stays "a/b". Only a whole last segment
// "index" is dropped, so "myindex" stays.
std::string page_path_of(std::string_view stem) {
  if (stem == "index") return "";
  constexpr std::string_view kIndex = "/index";
  if (stem.size() >= kIndex.size() && stem.substr(stem.size() - kIndex.size()) == kIndex)
    return std::string(stem.substr(0, stem.size() - kIndex.size()));
  return std::string(stem);
}

// The title rule: a leading level-1 heading that repeats the title (or stands for a missing one)
// leaves the body; a page without any title is named after its file.
void apply_title_rule(RenderedPage& page, std::string_view stem, std::string_view project_title) {
  auto& info = page.entry.info;
  // A leading level-1 heading is dropped from both body and sections when it matches the title
  // after normalize_text, or becomes the title when there is none. A differing heading keeps both
  // and returns at once.
  if (!info.sections.empty() && info.sections.front().level == 1) {
    if (info.title) {
      if (normalize_text(*info.title) != normalize_text(info.sections.front().title)) return;
    } else {
      info.title = info.sections.front().title;
    }
    page.body = postproc::remove_first_element(page.body, "h1");
    info.sections.erase(info.sections.begin());
    return;
  }
  // Without a usable heading, an existing title stands. Otherwise "guide/index" takes its title
  // from "guide", a top-level "index" from project_title, and "guide/setup" from "setup"; segments
  // never returns an empty vector, so back() is valid.
  if (info.title) return;
  auto parts = segments(stem);
  std::string_view name = parts.back();
  if (name == "index") {
    info.title = parts.size() >= 2 ? title_from_file_name(parts[parts.size() - 2])
                                   : title_from_file_name(project_title);
  } else {
    info.title = title_from_file_name(name);
  }
}

}  // namespace

// Compares titles loosely: runs of white space become one space, leading and trailing white space
// go, and base::to_lower lowercases the result. "  Hello\t World " gives "hello world"; a byte
// that does not decode is copied alone as text.
std::string normalize_text(std::string_view text) {
  std::string joined;
  size_t pos = 0;
  bool pending_blank = false;
  while (pos < text.size()) {
    auto cp = base::decode_utf8(text, pos);
    size_t length = cp ? cp->length : 1;
    if (cp && base::is_white_space(cp->code_point)) {
      pending_blank = !joined.empty();
    } else {
      if (pending_blank) joined += ' ';
      pending_blank = false;
      joined.append(text.substr(pos, length));
    }
    pos += length;
  }
  return base::to_lower(joined);
}

std::optional<std::string> find_page_source(const fs::path& root, std::string_view page_file) {
  constexpr std::string_view kHtml = ".html";
  if (page_file.size() < kHtml.size() || page_file.substr(page_file.size() - kHtml.size()) != kHtml)
    return std::nullopt;
  std::string stem(page_file.substr(0, page_file.size() - kHtml.size()));
  for (const char* ext : {"qmd", "md", "ipynb", "Rmd"}) {
    std::string candidate = stem + "." + ext;
    std::error_code ec;
    if (fs::is_regular_file(root / candidate, ec)) return candidate;
  }
  return std::nullopt;
}

RenderOutput ingest_render_output(const fs::path& root, std::string_view project_title,
                                  const fs::path& render_dir, std::string_view record_key,
                                  std::vector<core::Diagnostic>& diagnostics) {
  RenderOutput output;
  std::set<std::string> accepted;
  for (const auto& rel : walk_render_dir(render_dir)) {
    FileKind kind = classify(rel);
    if (kind == FileKind::Skipped) continue;
    if (kind == FileKind::Asset) {
      output.assets.push_back(rel);
      continue;
    }
    std::string text;
    try {
      text = base::read_file(render_dir / rel);
      // Any read or UTF-8 failure gets the file's name as context and propagates, ending the whole
      // ingest rather than skipping the file.
      if (!base::is_valid_utf8(text))
        throw base::ChainedError("stream did not contain valid UTF-8");
    } catch (base::ChainedError& e) {
      throw std::move(e.context("reading " + rel));
    }
    auto parsed = parse_rendered_page(text, record_key);
    if (!parsed && text.find(core::page_record_open(record_key)) != std::string::npos) {
      // This render's record, unreadable: not a page, and never a download that holds the key.
      diagnostics.push_back(
          core::Diagnostic::error("holds a page record of this build that cannot be read", rel));
      continue;
    }
    if (!parsed) {
      // Where a source's page belongs, a file without this render's record stands in for it
      // (a project file the renderer copied there): never a page, nor a download in its place.
      if (auto source = find_page_source(root, rel)) {
        diagnostics.push_back(core::Diagnostic::error(
            "is not the page rendered from `" + base::escape_inline(*source) +
                "` (it holds no page record of this build); left out, and the page with it",
            rel));
        continue;
      }
      diagnostics.push_back(core::Diagnostic::warning(
          "HTML file is not an Vorb page; the hub serves it as a download", rel));
      output.assets.push_back(rel);
      continue;
    }
    RenderedPage page;
    page.body = std::move(parsed->first);
    page.entry.info = std::move(parsed->second);
    std::string_view stem = std::string_view(rel).substr(0, rel.size() - 5);
    page.entry.path = page_path_of(stem);
    page.entry.file = rel;
    if (auto source = find_page_source(root, rel)) {
      page.entry.source = *source;
    } else {
      diagnostics.push_back(core::Diagnostic::warning("no source file found for this page", rel));
      // Without a source, the page's own file stands in for it, both in later diagnostics and for
      // collect_includes.
      page.entry.source = rel;
    }
    if (auto island = std::find_if_not(page.entry.info.islands.begin(),
                                       page.entry.info.islands.end(), core::is_island_name);
        island != page.entry.info.islands.end()) {
      diagnostics.push_back(core::Diagnostic::error(
          "the page record names the island `" + base::quoted_value(*island) +
              "`, which the filter never writes (an island name holds no `/`, `\\`, `..`, "
              "control or format character); the page is left out",
          page.entry.source));
      continue;
    }
    apply_title_rule(page, stem, project_title);
    page.entry.includes = collect_includes(root, page.entry.source);
    // The first page in segment order keeps a path. "a/index.html" and "a.html" both serve at "a",
    // and "a/index.html" sorts first, so "a.html" is reported and dropped.
    if (!accepted.insert(page.entry.path).second) {
      diagnostics.push_back(core::Diagnostic::error(
          "another page is also served at `" + base::escape_inline(page.entry.path) + "`",
          page.entry.source));
      continue;
    }
    output.pages.push_back(std::move(page));
  }
  return output;
}

}  // namespace vorb::render

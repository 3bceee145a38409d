#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-render/rendered_page.h"

namespace vorb::render {

// The pages and assets of one render directory.
struct RenderOutput {
  std::vector<RenderedPage> pages;
  std::vector<std::string> assets;  // relative to the render directory, "/" separated
};

// Reads the render directory: every rendered page becomes a RenderedPage (path, source, title rule,
// includes), every other file of the site an asset, and Quarto's support files are left out. A
// duplicate page path is an error diagnostic and the later page is dropped; an HTML file without a
// page record of this render (one carrying `record_key`) is served as a download with a warning,
// unless it stands where the page of a source belongs: then it is left out with an error naming
// both. A file whose record of this render cannot be read is left out with an error. `root` is the
// project copy, `project_title` names the root page when nothing else does. Throws "reading {}"
// when a page file cannot be read.
RenderOutput ingest_render_output(const std::filesystem::path& root, std::string_view project_title,
                                  const std::filesystem::path& render_dir,
                                  std::string_view record_key,
                                  std::vector<core::Diagnostic>& diagnostics);

// The source of a page file: the first of stem.qmd, .md, .ipynb, .Rmd that is a regular file in
// `root`.
std::optional<std::string> find_page_source(const std::filesystem::path& root,
                                            std::string_view page_file);

// Words split at White_Space runs, joined by one blank, fully lower-cased: how titles compare.
std::string normalize_text(std::string_view text);

}  // namespace vorb::render

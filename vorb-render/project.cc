/*
 * Loads a project directory into a LoadedProject and derives URL-style slugs from text.
 * load_project canonicalizes the directory, requires and parses _quarto.yml, then reads vorb.toml
 * or, when lenient, fills defaults from the directory name and the Quarto title, and finally loads
 * the glossary. Each step runs only after the earlier ones succeed, so errors surface in that
 * order. Both settings files must pass is_file and refuse_outside before they are read.
 */
#include "vorb-render/project.h"

#include <sys/stat.h>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-render/diagnostics.h"
#include "vorb-render/glossary_file.h"
#include "vorb-render/snapshot.h"

namespace vorb::render {

namespace fs = std::filesystem;
using base::ChainedError;

namespace {

bool is_file(const fs::path& p) {
  // stat follows links, so a link to a regular file passes, while a missing file or a directory of
  // the same name does not.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A settings file is read only where it lies inside the project, links followed: a link out of
// the project must not pull another file into the build.
void refuse_outside(const fs::path& root, const std::string& name) {
  if (!base::stays_inside(root, root / name)) {
    throw ChainedError(std::string(kLinkLeavesProject)).context("reading " + name);
  }
}

}  // namespace

std::string slugify(std::string_view text) {
  std::string slug;
  // Bytes suffice: the bytes of one non-ASCII character are all separators and collapse into one.
  for (unsigned char c : text) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  if (slug.empty()) return "project";
  // Cutting at 64 can end on a separator: 63 'b' then " more" slugs to 63 b's, "-", "more". The
  // cut keeps the dash and the loop below strips it, leaving 63 b's.
  if (slug.size() > 64) slug.resize(64);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

LoadedProject load_project(const fs::path& project_dir, Strictness strictness,
                           std::vector<core::Diagnostic>& diagnostics) {
  LoadedProject project;
  std::error_code ec;
  // canonical resolves "." parts, trailing slashes and links, and fails when the directory does
  // not exist; the error text then carries the system's reason.
  project.root = fs::canonical(project_dir, ec);
  if (ec) {
    throw ChainedError(ec.message())
        .context("project directory " + project_dir.string() + " not found");
  }
  const fs::path& root = project.root;
  if (!is_file(root / "_quarto.yml")) {
    throw ChainedError(root.string() + " has no _quarto.yml; run `vorb init` to create a project");
  }
  refuse_outside(root, "_quarto.yml");
  std::string quarto = base::with_context("reading _quarto.yml", [&] {
    return base::read_utf8_file(root / "_quarto.yml", base::kSettingsFileLimit);
  });
  project.quarto_settings =
      base::with_context("parsing _quarto.yml", [&] { return read_quarto_nav(quarto); });

  if (is_file(root / "vorb.toml")) {
    refuse_outside(root, "vorb.toml");
    std::string toml = base::with_context("reading vorb.toml", [&] {
      return base::read_utf8_file(root / "vorb.toml", base::kSettingsFileLimit);
    });
    project.config = core::decode_project_config(toml);
  } else if (strictness == Strictness::Strict) {
    throw ChainedError(root.string() + " has no vorb.toml; run `vorb init`");
  } else {
    // The filename of a canonical root such as "/" is empty, hence the fallback.
    std::string name = base::utf8_lossy(root.filename().string());
    if (name.empty()) name = "project";
    project.config.project.slug = slugify(name);
    // A title from _quarto.yml wins; otherwise the unslugged directory name becomes the title.
    project.config.project.title = project.quarto_settings.title.value_or(name);
    diagnostics.push_back(make_diagnostic(
        "vorb.toml",
        "not found; building with defaults (private, slug from the directory name). Run `vorb "
        "init` to add one"));
  }
  project.glossary = load_glossary(root, diagnostics);
  return project;
}

}  // namespace vorb::render

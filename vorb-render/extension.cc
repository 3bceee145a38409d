/*
 * Carries the vorb-html Quarto extension as four CR LF texts, reads a manifest's version line, and
 * keeps a project's copy of the extension in step. ensure_project_extension reads the installed
 * version; when there is none it installs the embedded files and warns, when it differs it warns,
 * and it returns the version the project renders with. Installing skips a symlinked _extensions
 * and overwrites only the four embedded names.
 */
#include "vorb-render/extension.h"

#include <system_error>

#include "vorb-base/error.h"
#include "vorb-base/fs.h"
#include "vorb-base/unicode.h"
#include "vorb-render/diagnostics.h"

namespace vorb::render {

namespace fs = std::filesystem;

namespace {

// Its version line is what embedded_extension_version returns, and the tests expect 0.1.1 from it.
constexpr std::string_view kManifest =
    "title: Vorb Hub\r\n"
    "author: Vorb Research\r\n"
    "version: 0.1.1\r\n"
    "quarto-required: \">=1.8.0\"\r\n"
    "contributes:\r\n"
    "  formats:\r\n"
    "    html:\r\n"
    "      theme: none\r\n"
    "      minimal: true\r\n"
    "      template: article.html\r\n"
    "      # MathML is only a fallback: the vorb filter has already turned the page's maths into "
    "MathML\r\n"
    "      html-math-method: mathml\r\n"
    "      section-divs: true\r\n"
    "      filters:\r\n"
    "        - path: vorb-pre.lua\r\n"
    "          at: pre-ast\r\n"
    "        - quarto\r\n"
    "        - vorb-post.lua\r\n";

constexpr std::string_view kTemplate =
    "<article class=\"vorb-article\">\r\n"
    "$body$\r\n"
    "</article>\r\n";

// Both filters hand the whole Pandoc document to `vorb filter <stage> FORMAT` through
// pandoc.utils.run_json_filter and return what it gives back; they differ only in the stage word.
constexpr std::string_view kPreFilter =
    "-- Hands the document to the filter command of the vorb program, which must be on PATH.\r\n"
    "function Pandoc(doc)\r\n"
    "  return pandoc.utils.run_json_filter(doc, \"vorb\", {\"filter\", \"pre\", FORMAT})\r\n"
    "end\r\n";

constexpr std::string_view kPostFilter =
    "-- Hands the document to the filter command of the vorb program, which must be on PATH.\r\n"
    "function Pandoc(doc)\r\n"
    "  return pandoc.utils.run_json_filter(doc, \"vorb\", {\"filter\", \"post\", FORMAT})\r\n"
    "end\r\n";

}  // namespace

// A function-local static built once on first call; its string_views point at the constexpr texts
// above, so the returned reference and its contents stay valid for the program's life.
const std::vector<ExtensionFile>& embedded_extension_files() {
  static const std::vector<ExtensionFile> files = {
      {"_extension.yml", kManifest},
      {"article.html", kTemplate},
      {"vorb-pre.lua", kPreFilter},
      {"vorb-post.lua", kPostFilter},
  };
  return files;
}

std::optional<std::string> extension_version_of(std::string_view manifest) {
  std::size_t pos = 0;
  // Using <= lets the text after the last LF, or an empty manifest, be examined as a final line;
  // `last` marks that line.
  while (pos <= manifest.size()) {
    std::size_t end = manifest.find('\n', pos);
    bool last = end == std::string_view::npos;
    std::string_view line = manifest.substr(pos, last ? std::string_view::npos : end - pos);
    // CR is removed only from lines ended by LF, so "1.0\r\n" yields 1.0.
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("version:")) {
      // 8 is the length of "version:". Example: ` "0.2.0"` is trimmed to `"0.2.0"`, then both
      // double quotes go, leaving 0.2.0; double quotes are stripped before single ones, so `"'x'"`
      // also gives x.
      std::string_view v = line.substr(8);
      v = base::trim_white_space(v);
      while (!v.empty() && v.front() == '"') v.remove_prefix(1);
      while (!v.empty() && v.back() == '"') v.remove_suffix(1);
      while (!v.empty() && v.front() == '\'') v.remove_prefix(1);
      while (!v.empty() && v.back() == '\'') v.remove_suffix(1);
      return std::string(v);
    }
    if (last) break;
    pos = end + 1;
  }
  return std::nullopt;
}

// The embedded manifest has a version line, so the optional is never empty here.
std::string embedded_extension_version() { return *extension_version_of(kManifest); }

std::optional<std::string> installed_extension_version(const fs::path& project) {
  std::string text;
  try {
    text = base::read_file(project / "_extensions" / "vorb" / "_extension.yml",
                           base::kSettingsFileLimit);
  } catch (const base::ChainedError&) {
    // Any ChainedError from the read, such as a missing file, becomes none.
    return std::nullopt;
  }
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return extension_version_of(text);
}

std::vector<fs::path> install_extension(const fs::path& project) {
  std::error_code ec;
  // symlink_status does not follow the link and `ec` absorbs its errors, so a missing _extensions
  // counts as no link and installation goes on.
  if (fs::is_symlink(fs::symlink_status(project / "_extensions", ec))) return {};
  fs::path dir = project / "_extensions" / "vorb";
  // Creates _extensions/vorb and any missing parent; a failure, such as a regular file named
  // _extensions, is thrown with the system text only, and the caller adds context.
  fs::create_directories(dir, ec);
  if (ec) throw base::ChainedError(ec.message());
  std::vector<fs::path> written;
  // Files are written and recorded in embedded order, so the returned list matches
  // embedded_extension_files one for one.
  for (const auto& file : embedded_extension_files()) {
    fs::path target = dir / file.name;
    base::write_file(target, file.contents);
    written.push_back(target);
  }
  return written;
}

std::string ensure_project_extension(const fs::path& project,
                                     std::vector<core::Diagnostic>& diagnostics) {
  std::string embedded = embedded_extension_version();
  std::optional<std::string> installed = installed_extension_version(project);
  if (!installed) {
    auto written = base::with_context("installing the vorb-html extension",
                                      [&] { return install_extension(project); });
    // install_extension returns an empty list only in the symlink case; otherwise it writes four
    // files or throws.
    if (written.empty()) {
      diagnostics.push_back(make_diagnostic(
          "_extensions/vorb",
          "is missing and _extensions is a symlink, so the vorb-html extension was not installed"));
    } else {
      diagnostics.push_back(make_diagnostic(
          "_extensions/vorb",
          "was missing, so the vorb-html extension was installed; commit it with the project"));
    }
    // The embedded version is returned even when nothing was written.
    return embedded;
  }
  // Plain string comparison: any difference, newer or older, warns, and the project's own version
  // is still the one returned.
  if (*installed != embedded) {
    diagnostics.push_back(make_diagnostic(
        "_extensions/vorb", "the project has vorb-html " + *installed + ", this vorb has " +
                                embedded + "; run `vorb sync-extension`"));
  }
  return *installed;
}

}  // namespace vorb::render

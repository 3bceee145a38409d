#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/config.h"
#include "vorb-core/diagnostic.h"
#include "vorb-core/glossary.h"
#include "vorb-render/quarto_nav.h"

namespace vorb::render {

// What a build knows about its project.
struct LoadedProject {
  std::filesystem::path root;  // canonical project directory
  core::ProjectConfig config;
  QuartoNav quarto_settings;
  core::Glossary glossary;
};

enum class Strictness { Lenient, Strict };

// Loads the project in `project_dir`: requires _quarto.yml, reads vorb.toml (a missing one is an
// error when strict, otherwise defaults with a warning) and glossary.yml. Diagnostics are appended.
// Throws ChainedError: "project directory {} not found" over the cause, "{root} has no _quarto.yml;
// run `vorb init` to create a project", "reading _quarto.yml" / "parsing _quarto.yml" over the
// cause (a _quarto.yml or vorb.toml that is a link leading outside the project is refused with
// "reading {name}: symbolic link leads outside the project; not followed"), "{root} has no
// vorb.toml; run `vorb init`", "reading vorb.toml" over the cause, the settings reader's error
// unchanged, "reading glossary.yml" over the cause.
LoadedProject load_project(const std::filesystem::path& project_dir, Strictness strictness,
                           std::vector<core::Diagnostic>& diagnostics);

// A slug from any text: ASCII letters lower-cased and digits kept, every run of other characters
// one "-" between them, at most 64 characters, "project" when nothing is left.
std::string slugify(std::string_view text);

}  // namespace vorb::render

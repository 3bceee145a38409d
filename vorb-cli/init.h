#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-cli/cli.h"
#include "vorb-cli/commands.h"

namespace vorb::cli {

// One file that `init` offers to create: its "/"-separated path below the project root and its
// whole content.
struct InitFile {
  std::string path;
  std::string content;

  bool operator==(const InitFile&) const = default;
};

enum class Adopting { No, Yes };  // whether the directory already is a Quarto project

// What the starter files are made from.
struct InitContent {
  ProjectTemplate template_ = ProjectTemplate::Note;
  Adopting adopting = Adopting::No;
  std::string slug;   // valid, inserted unchanged
  std::string title;  // any text; escaped wherever it lands inside double quotes
  std::string date;   // "YYYY-MM-DD", for the blog template's first post
};

// The candidate files in the order they are considered: vorb.toml and glossary.yml always; unless
// adopting, _quarto.yml, references.bib, index.qmd and the template's extra pages.
std::vector<InitFile> init_files(const InitContent& content);

// `text` escaped for the inside of a double-quoted string that reads the same in TOML and in YAML
// (as PyYAML and libyaml read it): `"` and `\` are preceded by a backslash, control characters
// get their short escapes (\b \t \n \f \r) or \uXXXX, and so do the characters YAML refuses or
// takes as line breaks in a stream (U+007F to U+009F, U+2028, U+2029, U+FEFF, U+FFFE, U+FFFF).
// Ill-formed UTF-8 becomes U+FFFD, which both readers accept.
std::string escape_quoted(std::string_view text);

// The title made from a directory name: the pieces between "-", "_" and blanks, empty ones
// dropped, each with its first character upper-cased, joined by single blanks ("" when none).
std::string title_from_directory_name(std::string_view name);

// The scratch entries a project's .gitignore should hold, in the order they are added.
inline constexpr std::string_view kGitignoreLines[] = {"/.quarto/", "/_site/", "/.vorb/",
                                                       "**/*.quarto_ipynb"};

// A .gitignore text with the missing scratch entries appended.
struct GitignoreUpdate {
  std::string text;                // the whole new file
  std::vector<std::string> added;  // the entries appended, in order
};

// The update of `present` (the file's bytes, "" when it does not exist), or none when every entry
// is already there. An entry is present when a line of the file, split at "\n" with a "\r" before
// it dropped and trimmed of white space, equals it exactly. The text is kept byte for byte; a line
// feed is put before the new entries when it does not end with one.
std::optional<GitignoreUpdate> merge_gitignore(std::string_view present);

// `vorb init`: creates `args.dir` when missing, works out the title and slug and checks them before
// anything is written, writes each candidate file that does not exist yet (reporting the others as
// kept), completes .gitignore, installs the vorb-html extension and prints the next step. Messages
// go to standard error. Throws ChainedError on the first failure; what was written before stays.
ExitCode init_project(const InitArgs& args);

}  // namespace vorb::cli

/*
 * Runs one filter stage: for a non-HTML format the input is returned as it is; otherwise the JSON
 * is read into a Document, rewritten in place by the chosen stage and written out again. The post
 * stage gets the maths set-up found from the current directory, or an empty one with a warning
 * when loading fails.
 */
#include "vorb-filter/filter.h"

#include <filesystem>

#include "vorb-base/error.h"
#include "vorb-core/math.h"
#include "vorb-core/page.h"
#include "vorb-filter/callouts.h"
#include "vorb-filter/pandoc_json.h"
#include "vorb-filter/post.h"

namespace vorb::filter {
namespace {

// substr clamps to the string's length, so a format shorter than four bytes never matches, while
// html5 does.
bool is_html_format(std::string_view format) { return format.substr(0, 4) == "html"; }

void run_pre_stage(Document& document) {
  for (auto& [key, value] : document.meta) mark_callouts_in_meta(value);
  for (Block& block : document.blocks) mark_callouts(block);
}

core::MathSetup load_setup_or_warn(Warnings& warnings) {
  std::error_code ec;
  // If the current directory cannot be found, start is cleared and the set-up is searched from an
  // empty path.
  std::filesystem::path start = std::filesystem::current_path(ec);
  if (ec) start.clear();
  try {
    return core::load_math_setup(start);
  } catch (const base::ChainedError& e) {
    warnings << "vorb-filter: " << e.display() << "; continuing without project macros\n";
  } catch (const std::exception& e) {
    // A set-up that cannot be loaded never stops the page, whatever failed underneath.
    warnings << "vorb-filter: " << e.what() << "; continuing without project macros\n";
  }
  // Reached only after a caught failure: the default, empty set-up.
  return {};
}

}  // namespace

std::string run_filter(FilterStage stage, std::string_view format, std::string input,
                       Warnings& warnings) {
  if (!is_html_format(format)) return input;
  // Taken before reading and handed to write_pandoc_json together with the rewritten document.
  const size_t input_size = input.size();
  Document document =
      base::with_context("reading the Pandoc document", [&] { return read_pandoc_json(input); });
  switch (stage) {
    case FilterStage::Pre:
      run_pre_stage(document);
      break;
    case FilterStage::Post:
      run_post_stage(document, load_setup_or_warn(warnings), warnings,
                     core::record_key_from_environment());
      break;
  }
  return write_pandoc_json(document, input_size);
}

}  // namespace vorb::filter

// libFuzzer target: arbitrary bytes through the Pandoc JSON reader, both filter stages and the
// writer. Refused input must end in ChainedError; anything else must not crash, and every document
// that is written must read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vorb-base/error.h"
#include "vorb-base/unicode.h"
#include "vorb-filter/callouts.h"
#include "vorb-filter/pandoc_json.h"
#include "vorb-filter/post.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorb::filter;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The command refuses invalid UTF-8 before the filter sees it.
  if (!vorb::base::is_valid_utf8(input)) return 0;
  Document document;
  try {
    document = read_pandoc_json(input);
  } catch (const vorb::base::ChainedError&) {
    return 0;
  }
  Document pre = document;
  for (auto& [key, value] : pre.meta) mark_callouts_in_meta(value);
  for (Block& block : pre.blocks) mark_callouts(block);
  if (!(read_pandoc_json(write_pandoc_json(pre)) == pre)) std::abort();

  std::ostringstream warnings;
  vorb::core::MathSetup setup;
  setup.macros = {{"R", "\\mathbb{R}"}};
  run_post_stage(pre, setup, warnings);
  if (!(read_pandoc_json(write_pandoc_json(pre)) == pre)) std::abort();
  return 0;
}

// libFuzzer target: arbitrary bytes through the Pandoc JSON reader, both filter stages and the
// writer. Refused input must end in ChainedError; anything else must not crash, and every document
// that is written must read back.
//
// Built and run by `make fuzz`, seeded with vorb-filter/testdata/*.json.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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
  // What is written reads back as the same document (unless the stage nested it past the
  // reader's depth limit).
  const auto check_round_trip = [](const Document& written) {
    try {
      if (!(read_pandoc_json(write_pandoc_json(written)) == written)) std::abort();
    } catch (const vorb::base::ChainedError& e) {
      if (std::string_view(e.message()).find("nested deeper") == std::string_view::npos) {
        std::abort();
      }
    }
  };
  check_round_trip(document);
  Document pre = document;
  for (auto& [key, value] : pre.meta) mark_callouts_in_meta(value);
  for (Block& block : pre.blocks) mark_callouts(block);
  check_round_trip(pre);

  Warnings warnings;
  vorb::core::MathSetup setup;
  setup.macros = {{"R", "\\mathbb{R}"}};
  run_post_stage(pre, setup, warnings);
  check_round_trip(pre);
  return 0;
}

#pragma once

// Running the post stage in tests.

#include <nlohmann/json.hpp>
#include <string>

#include "vorb-core/math.h"
#include "vorb-filter/math.h"
#include "vorb-filter/post.h"
#include "vorb-filter/test_support.h"

namespace vorb::filter::testing {

// What a fresh converter without project macros makes of `tex`.
inline std::string mathml_of(std::string_view tex, bool display) {
  MathConverterSetup built = build_math_converter({});
  ConvertResult result =
      convert_formula(built.converter, tex, display ? Display::kBlock : Display::kInline);
  return result.mathml ? *result.mathml : "(conversion failed)";
}

// The outcome of the post stage over one document.
struct PostRun {
  nlohmann::json blocks;       // the rewritten blocks, without the record
  nlohmann::json record;       // the page record, read back
  std::string record_element;  // the record block's raw HTML
  std::string warnings;
};

inline PostRun post(const std::string& blocks_json, const std::string& meta_json = "{}",
                    const core::MathSetup& setup = {}) {
  Document doc = document(blocks_json, meta_json);
  Warnings warnings;
  run_post_stage(doc, setup, warnings);
  PostRun out;
  out.warnings = warnings.str();
  const RawBlock* record = doc.blocks.back().get_if<RawBlock>();
  if (record == nullptr) return out;
  out.record_element = record->text;
  const std::string open = R"(<script type="application/json" id="vorb-page">)";
  const std::string close = "</script>";
  if (record->text.starts_with(open) && record->text.ends_with(close)) {
    out.record = nlohmann::json::parse(
        record->text.substr(open.size(), record->text.size() - open.size() - close.size()));
  }
  doc.blocks.pop_back();
  out.blocks = blocks_of(doc);
  return out;
}

}  // namespace vorb::filter::testing

#pragma once

// Helpers shared by the filter's tests.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "vorb-filter/pandoc_json.h"

namespace vorb::filter::testing {

inline std::string read_test_file(const std::string& name) {
  std::ifstream in(std::string(VORB_SOURCE_DIR) + "/vorb-filter/testdata/" + name,
                   std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A document of API 1.22 holding `blocks_json` (a JSON array of blocks) and `meta_json`.
inline std::string document_json(const std::string& blocks_json,
                                 const std::string& meta_json = "{}") {
  return R"({"pandoc-api-version":[1,22,1],"meta":)" + meta_json + R"(,"blocks":)" + blocks_json +
         "}";
}

inline Document document(const std::string& blocks_json, const std::string& meta_json = "{}") {
  return read_pandoc_json(document_json(blocks_json, meta_json));
}

// The blocks of `doc` as a JSON value, for comparisons that ignore formatting.
inline nlohmann::json blocks_of(const Document& doc) {
  return nlohmann::json::parse(write_pandoc_json(doc))["blocks"];
}

}  // namespace vorb::filter::testing

/*
 * Tests run_filter from the outside: which output formats get filtered, how refused input surfaces
 * as a ChainedError, that documents nested close to the reader's depth limit get through both
 * stages, and how the post stage takes the project's maths setup from the VORB_MATH environment
 * variable. Inputs are built as Pandoc JSON text with testing::document_json, and outputs are read
 * back with nlohmann::json. post_with_math changes the process's working directory and environment
 * and puts both back before it returns.
 */
#include "vorb-filter/filter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "vorb-base/error.h"
#include "vorb-filter/test_support.h"

namespace vorb::filter {
namespace {

using nlohmann::json;

// A one-block document whose Div has the class callout-tip; the pre stage renames that class to
// vorb-callout, which is what the html cases below check for.
const std::string kCallout =
    testing::document_json(R"([{"t":"Div","c":[["",["callout-tip"],[]],[]]}])");

TEST(RunFilter, OnlyHtmlFormatsAreFiltered) {
  // Formats outside the filtered set come back byte for byte, even when the input is not JSON at
  // all, so nothing is parsed for them; case and surrounding space matter, as "HTML" and " html"
  // show.
  for (const char* format : {"latex", "HTML", "htm", "revealjs", "", " html"}) {
    Warnings warnings;
    EXPECT_EQ(run_filter(FilterStage::Pre, format, "not JSON \x01", warnings), "not JSON \x01")
        << format;
    EXPECT_EQ(run_filter(FilterStage::Post, format, kCallout, warnings), kCallout) << format;
    EXPECT_EQ(warnings.str(), "");
  }
  // Each of these names is filtered: the callout class is replaced, and the written document
  // carries the Pandoc API version [1,22,1].
  for (const char* format : {"html", "html4", "html5", "htmlx"}) {
    Warnings warnings;
    const json out = json::parse(run_filter(FilterStage::Pre, format, kCallout, warnings));
    EXPECT_EQ(out["blocks"][0]["c"][0][1], json::parse(R"(["vorb-callout"])")) << format;
    EXPECT_EQ(out["pandoc-api-version"], json::parse("[1,22,1]"));
  }
}

TEST(RunFilter, RefusedInputIsAnError) {
  Warnings warnings;
  try {
    // An empty body is refused on the post stage; the outermost message names the reading step,
    // and no warning is written before the refusal.
    run_filter(FilterStage::Post, "html", "", warnings);
    FAIL() << "no error";
  } catch (const base::ChainedError& e) {
    EXPECT_EQ(e.message(), "reading the Pandoc document");
  }
  EXPECT_EQ(warnings.str(), "");
}

TEST(RunFilter, DeeplyNestedDocumentsGoThroughBothStages) {
  // Just inside the reader's nesting limit: callouts in margin Divs, terms in emphasis.
  std::string blocks = R"({"t":"Para","c":[{"t":"Str","c":"x"}]})";
  // Each pass wraps the blocks so far in one more Div, alternating callout-note and column-margin,
  // so the Para ends up 990 Divs deep.
  for (int i = 0; i < 990; ++i) {
    blocks = std::string(R"({"t":"Div","c":[["",[")") + (i % 2 ? "column-margin" : "callout-note") +
             R"("],[]],[)" + blocks + "]]}";
  }
  std::string inlines = R"({"t":"Str","c":"x"})";
  // Even passes add an Emph and odd passes a term Span, so the innermost Str sits 990 inlines
  // deep.
  for (int i = 0; i < 990; ++i) {
    inlines = i % 2 ? R"({"t":"Span","c":[["",["term"],[]],[)" + inlines + "]]}"
                    : R"({"t":"Emph","c":[)" + inlines + "]}";
  }
  const std::string input =
      testing::document_json("[" + blocks + R"(,{"t":"Para","c":[)" + inlines + "]}]");
  Warnings warnings;
  EXPECT_FALSE(run_filter(FilterStage::Pre, "html", input, warnings).empty());
  // Cleared so that the post run reads no maths setup left over from another test.
  unsetenv("VORB_MATH");
  EXPECT_FALSE(run_filter(FilterStage::Post, "html", input, warnings).empty());
}

// Runs the post stage in an empty directory with VORB_MATH set to `vorb_math`.
std::string post_with_math(const char* vorb_math, std::string& warnings_out) {
  // Saved so it can be restored at the end, since the working directory belongs to the whole test
  // process.
  const auto old_dir = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / "vorb-filter-test";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  // The third argument 1 overwrites any earlier value, so the run sees exactly `vorb_math`.
  setenv("VORB_MATH", vorb_math, 1);
  Warnings warnings;
  std::string out =
      run_filter(FilterStage::Post, "html",
                 testing::document_json(
                     R"([{"t":"Para","c":[{"t":"Math","c":[{"t":"InlineMath"},"\\vorbtest"]}]}])"),
                 warnings);
  // Both the variable and the directory are put back so that later tests do not inherit them.
  unsetenv("VORB_MATH");
  std::filesystem::current_path(old_dir);
  warnings_out = warnings.str();
  return out;
}

// The setup defines \vorbtest as \mathbb{V}; the converted formula must contain that letter's
// character, and no warning may be written.
TEST(RunFilter, PostStageUsesTheProjectMacros) {
  std::string warnings;
  const json out = json::parse(
      post_with_math(R"({"macros":[["vorbtest","\\mathbb{V}"]],"preamble":""})", warnings));
  EXPECT_EQ(warnings, "");
  const std::string mathml = out["blocks"][0]["c"][0]["c"][1];
  EXPECT_NE(mathml.find("\U0001D54D"), std::string::npos) << mathml;
}

// "{not json" cannot be parsed, so the setup is dropped with one warning and the page's formula
// then holds an unknown command.
TEST(RunFilter, AMalformedMathSetupGivesOneWarningAndThePageStillHasItsRecord) {
  std::string warnings;
  const json out = json::parse(post_with_math("{not json", warnings));
  EXPECT_TRUE(warnings.starts_with("vorb-filter: VORB_MATH: ")) << warnings;
  // Without the macros the page's formula holds an unknown command, which is reported too.
  const std::string unknown = "vorb-filter: unknown maths command `\\vorbtest` in `\\vorbtest`\n";
  ASSERT_TRUE(warnings.ends_with(unknown)) << warnings;
  // Cutting off the unknown-command line leaves only the setup warning, which has to be exactly
  // one line.
  warnings.resize(warnings.size() - unknown.size());
  EXPECT_TRUE(warnings.ends_with("; continuing without project macros\n")) << warnings;
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1);
  // The last block is the page record, a raw script with the id vorb-page, which is written even
  // though the maths setup failed.
  const std::string record = out["blocks"].back()["c"][1];
  EXPECT_TRUE(record.starts_with(R"(<script type="application/json" id="vorb-page">)"));
}

}  // namespace
}  // namespace vorb::filter

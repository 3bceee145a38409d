// Conformance over the shared formula corpus: formulas that established converters accept.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "latex-mathml/converter.h"
#include "latex-mathml/xml_check_test_util.h"

namespace vorb::mathml {
namespace {

std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

TEST(FormulaCorpus, ConvertsAtLeast93PercentCleanlyAndAlwaysWellFormed) {
  std::ifstream in(std::string(VORB_CORPORA) + "/math/formulas.json");
  ASSERT_TRUE(in) << "corpus missing";
  nlohmann::json corpus = nlohmann::json::parse(in);
  std::ofstream failures(std::string(VORB_BINARY_DIR) + "/mathml_corpus_failures.txt");
  int clean = 0;
  int total = 0;
  for (const auto& f : corpus) {
    ++total;
    std::string tex = f["tex"];
    bool display = f["display"];
    std::string id = f["id"];
    // Each formula gets its own converter: some define macros the next must not see.
    Converter converter;
    try {
      std::string out = converter.convert(tex, display ? Display::kBlock : Display::kInline);
      std::string problem = testing::xml_problem(out);
      EXPECT_EQ(problem, "") << id << ": " << tex << "\n" << out;
      if (auto pos = out.find("<merror"); pos != std::string::npos) {
        auto start = out.find("<mtext>", pos) + 7;
        failures << id << "\tunknown " << out.substr(start, out.find('<', start) - start) << "\t"
                 << one_line(tex) << "\n";
      } else if (problem.empty()) {
        ++clean;
      }
    } catch (const ConvertError& e) {
      failures << id << "\terror: " << e.what() << "\t" << one_line(tex) << "\n";
    }
  }
  double rate = 100.0 * clean / total;
  std::printf("formula corpus: %d of %d convert cleanly (%.2f%%); failures in %s\n", clean, total,
              rate, (std::string(VORB_BINARY_DIR) + "/mathml_corpus_failures.txt").c_str());
  EXPECT_GE(rate, 93.0);
}

}  // namespace
}  // namespace vorb::mathml

// Throughput of the LaTeX-to-MathML converter over the formula corpus (tests/data/math), one
// thread. bench/mathml_bench.sh sets the result beside KaTeX's and Temml's.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "latex-mathml/converter.h"

namespace {

struct Formula {
  std::string tex;
  vorb::mathml::Display display;
};

const std::vector<Formula>& corpus() {
  static const std::vector<Formula> formulas = [] {
    std::vector<Formula> out;
    std::ifstream in(std::string(VORB_TEST_DATA) + "/math/formulas.json");
    for (const auto& f : nlohmann::json::parse(in)) {
      out.push_back({f["tex"].get<std::string>(), f["display"].get<bool>()
                                                      ? vorb::mathml::Display::kBlock
                                                      : vorb::mathml::Display::kInline});
    }
    return out;
  }();
  return formulas;
}

// A fresh converter per formula, as the peers get fresh state per call.
void BM_ConvertCorpus(benchmark::State& state) {
  const auto& formulas = corpus();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Formula& f : formulas) {
      vorb::mathml::Converter converter;
      try {
        std::string out = converter.convert(f.tex, f.display);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
      } catch (const vorb::mathml::ConvertError&) {
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
  state.counters["output_bytes"] = static_cast<double>(bytes) / state.iterations();
}
BENCHMARK(BM_ConvertCorpus)->Unit(benchmark::kMillisecond);

// One converter for every formula, as the filter uses it for one page.
void BM_ConvertCorpusSharedConverter(benchmark::State& state) {
  const auto& formulas = corpus();
  for (auto _ : state) {
    vorb::mathml::Converter converter;
    for (const Formula& f : formulas) {
      try {
        benchmark::DoNotOptimize(converter.convert(f.tex, f.display));
      } catch (const vorb::mathml::ConvertError&) {
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * formulas.size()));
}
BENCHMARK(BM_ConvertCorpusSharedConverter)->Unit(benchmark::kMillisecond);

}  // namespace

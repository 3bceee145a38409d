// Throughput of the LaTeX-to-MathML converter over the formula corpus (tests/data/math), one
// thread. With `--passes N` it is instead this side of bench/mathml_bench.sh, which sets it beside
// KaTeX and Temml: it converts the corpus once untimed, then N times, and prints the CPU and
// wall-clock seconds of those N passes (self_timed.h).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/self_timed.h"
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

// Converts every formula with a fresh converter, as the peers get fresh state per call; returns
// the bytes of MathML written.
std::size_t convert_corpus() {
  std::size_t bytes = 0;
  for (const Formula& f : corpus()) {
    vorb::mathml::Converter converter;
    try {
      std::string out = converter.convert(f.tex, f.display);
      bytes += out.size();
      benchmark::DoNotOptimize(out.data());
    } catch (const vorb::mathml::ConvertError&) {
    }
  }
  return bytes;
}

void BM_ConvertCorpus(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes += convert_corpus();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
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

int run_passes(long passes) {
  std::size_t bytes = convert_corpus();
  vorb::bench::print_self_timed([&] {
    for (long i = 0; i < passes; ++i) bytes += convert_corpus();
  });
  std::fprintf(stderr, "vorb: %zu formulas, %zu bytes of MathML\n", corpus().size(), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--passes") == 0) return run_passes(std::atol(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Linear cost of the ingest pass on pathological pages: one element with very many attributes,
// deep nesting, and long runs of end tags. Each shape is run at a small size and at 16 times that
// size in pairs; the counters are the ratio of the cost per byte at the large size to the cost
// per byte at the small one (median, min and max over the pairs): about 1 for linear cost, about
// 16 for quadratic cost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "vorb-postproc/ingest.h"
#include "vorb-postproc/link_index.h"

namespace {

using vorb::postproc::BuildLinkIndex;
using vorb::postproc::IngestOptions;

std::string many_attributes(int n) {
  std::string page = "<p";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    // Plain, event handler, repeated and "<"-holding attributes in turn.
    switch (i % 4) {
      case 0:
        page += " a" + k + "=x";
        break;
      case 1:
        page += " on" + k + "=alert(1)";
        break;
      case 2:
        page += " b" + std::to_string(i / 8) + "=y";
        break;
      case 3:
        page += " t" + k + "=\"<b>\"";
        break;
    }
  }
  return page + ">x</p>";
}

std::string deep_nesting(int n) {
  std::string page;
  for (int i = 0; i < n; ++i) page += (i % 3 == 0) ? "<div>" : (i % 3 == 1) ? "<span>" : "<b>";
  page += "x";
  for (int i = n; i-- > 0;) page += (i % 3 == 0) ? "</div>" : (i % 3 == 1) ? "</span>" : "</b>";
  return page;
}

std::string end_tag_runs(int n) {
  std::string page = "<div><svg><table><td><b>x";
  for (int i = 0; i < n; ++i)
    page += (i % 4 == 0) ? "</p>" : (i % 4 == 1) ? "</x>" : (i % 4 == 2) ? "</b>" : "</td>";
  return page;
}

double seconds_of(const std::string& page) {
  BuildLinkIndex index;
  index.add_page("index.html", "");
  const IngestOptions options{.base = "/", .page = "index.html", .links = index, .frame_hosts = {}};
  // CPU time of this thread: other work on the machine does not count.
  timespec start{}, end{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  try {
    benchmark::DoNotOptimize(vorb::postproc::ingest_page(page, options).html.size());
  } catch (const vorb::postproc::IngestError&) {
  }
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  return static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * (end.tv_nsec - start.tv_nsec);
}

void run_shape(benchmark::State& state, const std::function<std::string(int)>& make, int n) {
  const std::string small = make(n), large = make(16 * n);
  std::vector<double> ratios;
  bool small_first = true;
  for (auto _ : state) {
    // The order alternates from one pair to the next, so that neither size always runs first.
    const double first = seconds_of(small_first ? small : large);
    const double second = seconds_of(small_first ? large : small);
    const double a = (small_first ? first : second) / static_cast<double>(small.size());
    const double b = (small_first ? second : first) / static_cast<double>(large.size());
    ratios.push_back(b / a);
    small_first = !small_first;
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["large_bytes"] = static_cast<double>(large.size());
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}

void BM_ManyAttributes(benchmark::State& state) { run_shape(state, many_attributes, 4000); }
void BM_DeepNesting(benchmark::State& state) { run_shape(state, deep_nesting, 4000); }
void BM_EndTagRuns(benchmark::State& state) { run_shape(state, end_tag_runs, 10000); }

BENCHMARK(BM_ManyAttributes)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepNesting)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndTagRuns)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

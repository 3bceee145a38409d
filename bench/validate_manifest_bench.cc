// validate_manifest over generated manifests: pages with ten assets each, every page referencing
// three of them and listed in the navigation. The check must stay linear in the manifest's size.
//
// Recorded on the shared 8-core development machine under load (g++ 12 -O2, 2026-12-13):
//     625 pages /   6,250 assets:   0.9 ms
//   4,096 pages /  40,960 assets:  10 ms
//  10,000 pages / 100,000 assets:  38 ms
//  40,000 pages / 400,000 assets: 300 ms
// Every rule is one pass with hashed-set lookups; the time per item grows with the size because
// the sets and the scattered path strings stop fitting in the caches (perf: hash-set inserts and
// string compares, no step beyond O(N log N) for the navigation's ordered set).
#include <benchmark/benchmark.h>

#include "vorb-core/manifest.h"

namespace {

using vorb::core::Asset;
using vorb::core::Manifest;
using vorb::core::NavItem;
using vorb::core::PageEntry;

Manifest generate(int pages) {
  Manifest m;
  m.project = "bench";
  m.pages.reserve(pages);
  m.assets.reserve(static_cast<std::size_t>(pages) * 10);
  NavItem group{"all", std::nullopt, {}};
  for (int p = 0; p < pages; ++p) {
    std::string dir = "section-" + std::to_string(p % 97) + "/page-" + std::to_string(p);
    for (int a = 0; a < 10; ++a) {
      Asset asset;
      asset.path = dir + "/figure-" + std::to_string(a) + ".png";
      asset.size = 1024;
      asset.hash = "blake3:" + std::string(64, '0');
      m.assets.push_back(std::move(asset));
    }
    PageEntry page;
    page.path = dir;
    page.file = dir + ".html";
    page.assets = {dir + "/figure-0.png", dir + "/figure-5.png", dir + "/figure-9.png"};
    page.info.access.grants.users = {"reader-" + std::to_string(p % 13)};
    m.pages.push_back(std::move(page));
    group.children.push_back(NavItem{"page", dir, {}});
  }
  m.nav.push_back(std::move(group));
  return m;
}

void BM_ValidateManifest(benchmark::State& state) {
  Manifest manifest = generate(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto problems = vorb::core::validate_manifest(manifest);
    if (!problems.empty()) state.SkipWithError(problems.front().c_str());
    benchmark::DoNotOptimize(problems);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 11);
}

BENCHMARK(BM_ValidateManifest)
    ->RangeMultiplier(4)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();

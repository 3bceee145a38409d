// Throughput of the ingest pass on real pages and on a MathML-heavy page, beside the rewriter's
// pass-through speed on the same input, and the cost of building a large build's link index.

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "html-rewriter/rewriter.h"
#include "vorb-core/manifest.h"
#include "vorb-postproc/ingest.h"
#include "vorb-postproc/link_index.h"

namespace {

using vorb::postproc::BuildLinkIndex;

constexpr std::array<std::string_view, 4> kFrameHosts = {
    "www.youtube-nocookie.com", "www.youtube.com", "youtube.com", "player.vimeo.com"};

std::string read_corpus(const std::string& name) {
  std::ifstream in(std::string(VORB_CORPORA) + "/html-pages/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A page as pandoc writes one with --mathml and --section-divs: sections with headings, paragraphs
// with inline and display formulas, a figure, a link and a table, repeated to about 1 MB.
std::string mathml_page() {
  constexpr std::string_view kSection =
      "<section id=\"s{}\" class=\"level2\"><h2>Section</h2><p>Where <math display=\"inline\" "
      "xmlns=\"http://www.w3.org/1998/Math/MathML\"><semantics><mrow><mi>x</mi><mo>=</mo><mfrac>"
      "<mrow><mo>−</mo><mi>b</mi><mo>±</mo><msqrt><mrow><msup><mi>b</mi><mn>2</mn></msup><mo>−</mo>"
      "<mn>4</mn><mi>a</mi><mi>c</mi></mrow></msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow>"
      "</mfrac></mrow><annotation encoding=\"application/x-tex\">x = \\frac{-b \\pm "
      "\\sqrt{b^2-4ac}}{2a}</annotation></semantics></math> and <a href=\"intro.qmd#goal\">the "
      "goal</a>.</p>\n<p><math display=\"block\" xmlns=\"http://www.w3.org/1998/Math/MathML\">"
      "<semantics><mrow><munderover><mo>∑</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi>"
      "</munderover><msubsup><mi>α</mi><mi>i</mi><mn>2</mn></msubsup><mo>≤</mo><msubsup><mo>∫</mo>"
      "<mn>0</mn><mn>1</mn></msubsup><mi>f</mi><mrow><mo stretchy=\"true\" form=\"prefix\">(</mo>"
      "<mi>t</mi><mo stretchy=\"true\" form=\"postfix\">)</mo></mrow><mspace width=\"0.167em\">"
      "</mspace><mi>d</mi><mi>t</mi></mrow><annotation "
      "encoding=\"application/x-tex\">\\sum_{i=1}^{n}"
      " \\alpha_i^2 \\le \\int_0^1 f(t)\\,dt</annotation></semantics></math></p>\n<figure><img "
      "src=\"img/fig.png\"><figcaption>A figure.</figcaption></figure>\n<table><tr><td>1</td>"
      "<td>2</td></tr></table></section>\n";
  std::string page;
  while (page.size() < (1 << 20)) page += kSection;
  return page;
}

BuildLinkIndex small_index() {
  BuildLinkIndex index;
  index.add_page("index.html", "");
  index.add_page("intro.html", "intro");
  index.add_asset("img/fig.png", "blake3:0123456789abcdef", 640, 480);
  return index;
}

// The page named: a file of the corpus, or "pandoc-mathml" for the generated MathML page. Loaded
// once and kept for the program's life.
const std::string& page_named(const std::string& name) {
  static std::map<std::string, std::string> pages;
  auto [it, inserted] = pages.try_emplace(name);
  if (inserted) it->second = name == "pandoc-mathml" ? mathml_page() : read_corpus(name);
  return it->second;
}

// Corpus pages live in ../shared/corpora/html-pages/, on the developers' machines only.
bool skipped(benchmark::State& state, const std::string& page, const std::string& name) {
  if (!page.empty()) return false;
  state.SkipWithError(("skipped: ../shared/corpora/html-pages/" + name + " is not there").c_str());
  return true;
}

void BM_Ingest(benchmark::State& state, const std::string& name) {
  const std::string& page = page_named(name);
  if (skipped(state, page, name)) return;
  const BuildLinkIndex index = small_index();
  const vorb::postproc::IngestOptions options{
      .base = "/", .page = "index.html", .links = index, .frame_hosts = kFrameHosts};
  for (auto _ : state) {
    vorb::postproc::IngestOutput out = vorb::postproc::ingest_page(page, options);
    benchmark::DoNotOptimize(out.html.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The rewriter with no handlers: the ceiling the ingest pass is measured against.
void BM_PassThrough(benchmark::State& state, const std::string& name) {
  const std::string& page = page_named(name);
  if (skipped(state, page, name)) return;
  const vorb::html::Handlers handlers;
  for (auto _ : state) {
    vorb::html::RewriteResult result = vorb::html::rewrite(page, handlers);
    benchmark::DoNotOptimize(result.output().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

#define PAGE_BENCHMARKS(id, file)                      \
  BENCHMARK_CAPTURE(BM_Ingest, id, std::string(file)); \
  BENCHMARK_CAPTURE(BM_PassThrough, id, std::string(file))

PAGE_BENCHMARKS(cloudflare, "cloudflare.com.html");
PAGE_BENCHMARKS(ecma402, "ecma402-spec.html");
PAGE_BENCHMARKS(html_parsing, "html-parsing-spec.html");
PAGE_BENCHMARKS(pandoc_mathml, "pandoc-mathml");

void BM_BuildLinkIndex(benchmark::State& state) {
  vorb::core::Manifest manifest;
  manifest.pages.resize(5000);
  for (std::size_t i = 0; i < manifest.pages.size(); ++i) {
    manifest.pages[i].path =
        "notes/chapter-" + std::to_string(i / 100) + "/page-" + std::to_string(i);
    manifest.pages[i].file = manifest.pages[i].path + ".html";
  }
  manifest.assets.resize(20000);
  for (std::size_t i = 0; i < manifest.assets.size(); ++i) {
    manifest.assets[i].path =
        "figures/run-" + std::to_string(i / 50) + "/plot-" + std::to_string(i) + ".png";
    manifest.assets[i].hash =
        "blake3:" + std::string(56, 'a') + std::to_string(10000000 + i).substr(0, 8);
    manifest.assets[i].width = 800;
    manifest.assets[i].height = 600;
  }
  for (auto _ : state) {
    BuildLinkIndex index = vorb::postproc::build_link_index(manifest);
    benchmark::DoNotOptimize(&index);
  }
  state.SetItemsProcessed(state.iterations() * 25000);
}
BENCHMARK(BM_BuildLinkIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

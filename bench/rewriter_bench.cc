// Throughput of the streaming rewriter over the corpus pages: pass-through, four typical
// handlers, and a tree parser (gumbo: parse and serialise) for comparison.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html-rewriter/rewriter.h"

#ifdef VORB_HAVE_GUMBO
#include <gumbo.h>
#endif

namespace {

using namespace vorb::html;

const std::vector<std::string>& pages() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (const char* name :
         {"cloudflare.com.html", "ecma402-spec.html", "html-parsing-spec.html"}) {
      std::ifstream f(std::filesystem::path(VORB_CORPORA) / "html-pages" / name, std::ios::binary);
      if (!f) {
        std::fprintf(stderr,
                     "rewriter_bench: skipped %s: ../shared/corpora/html-pages/ is not there\n",
                     name);
        continue;
      }
      std::ostringstream s;
      s << f.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }();
  return all;
}

void run_pages(benchmark::State& state, const Handlers& handlers) {
  if (pages().empty()) state.SkipWithError("no corpus pages (../shared/corpora/html-pages/)");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      RewriteResult r = rewrite(page, handlers);
      if (!r) state.SkipWithError(r.error().message().c_str());
      benchmark::DoNotOptimize(r.output().data());
      bytes += page.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_PassThrough(benchmark::State& state) {
  Handlers none;
  run_pages(state, none);
}
BENCHMARK(BM_PassThrough);

void BM_FourHandlers(benchmark::State& state) {
  int missing_alt = 0;
  Handlers h;
  h.on_element("a[href]", [](Element& e) {
    std::string href(*e.get_attribute("href"));
    if (!href.empty() && href[0] == '/') e.set_attribute("href", "/p/demo" + href);
  });
  h.on_element("img", [&](Element& e) {
    if (!e.has_attribute("alt")) ++missing_alt;
  });
  h.on_element("script", [](Element& e) { e.remove(); });
  h.on_element("*", [](Element& e) {
    std::vector<std::string> names;
    for (const Attribute& a : e.attributes()) {
      if (a.name.size() > 2 && a.name[0] == 'o' && a.name[1] == 'n') names.push_back(a.name);
    }
    for (const std::string& n : names) e.remove_attribute(n);
  });
  run_pages(state, h);
  benchmark::DoNotOptimize(missing_alt);
}
BENCHMARK(BM_FourHandlers);

#ifdef VORB_HAVE_GUMBO
void serialize(const GumboNode* node, std::string& out) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      for (unsigned i = 0; i < node->v.document.children.length; ++i) {
        serialize(static_cast<const GumboNode*>(node->v.document.children.data[i]), out);
      }
      break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = node->v.element;
      const char* tag = gumbo_normalized_tagname(e.tag);
      out += '<';
      out += tag;
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        out += ' ';
        out += a->name;
        out += "=\"";
        for (const char* c = a->value; *c; ++c) {
          if (*c == '"')
            out += "&quot;";
          else if (*c == '&')
            out += "&amp;";
          else
            out += *c;
        }
        out += '"';
      }
      out += '>';
      for (unsigned i = 0; i < e.children.length; ++i) {
        serialize(static_cast<const GumboNode*>(e.children.data[i]), out);
      }
      out += "</";
      out += tag;
      out += '>';
      break;
    }
    case GUMBO_NODE_COMMENT:
      out += "<!--";
      out += node->v.text.text;
      out += "-->";
      break;
    default:
      for (const char* c = node->v.text.text; *c; ++c) {
        if (*c == '<')
          out += "&lt;";
        else if (*c == '&')
          out += "&amp;";
        else
          out += *c;
      }
  }
}

void BM_GumboParseAndSerialize(benchmark::State& state) {
  if (pages().empty()) state.SkipWithError("no corpus pages (../shared/corpora/html-pages/)");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      GumboOutput* output =
          gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      std::string out;
      out.reserve(page.size());
      serialize(output->document, out);
      benchmark::DoNotOptimize(out.data());
      gumbo_destroy_output(&kGumboDefaultOptions, output);
      bytes += page.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_GumboParseAndSerialize);
#endif

}  // namespace

BENCHMARK_MAIN();

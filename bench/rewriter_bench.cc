// Throughput of the streaming rewriter over the corpus pages, with no handler and with four
// typical handlers; and the sides of bench/rewriter_bench.sh, which sets the rewriter beside a tree
// parser (gumbo: parse, apply the same handlers, serialise) in paired runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/self_timed.h"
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

// What the four typical handlers did over a pass, so that two sides can be seen to do the same.
struct Hits {
  long links = 0, images_without_alt = 0, scripts = 0, event_attributes = 0;
};

bool is_event_attribute(std::string_view name) {
  return name.size() > 2 && name[0] == 'o' && name[1] == 'n';
}

// Four typical handlers: rewrite site-absolute links, count images without alt text, remove
// scripts with their content, and remove event-handler attributes from every element.
Handlers four_handlers(Hits& hits) {
  Handlers h;
  h.on_element("a[href]", [&](Element& e) {
    std::string href(*e.get_attribute("href"));
    if (!href.empty() && href[0] == '/') {
      e.set_attribute("href", "/p/demo" + href);
      ++hits.links;
    }
  });
  h.on_element("img", [&](Element& e) {
    if (!e.has_attribute("alt")) ++hits.images_without_alt;
  });
  h.on_element("script", [&](Element& e) {
    e.remove();
    ++hits.scripts;
  });
  h.on_element("*", [&](Element& e) {
    std::vector<std::string> names;
    for (const Attribute& a : e.attributes()) {
      if (is_event_attribute(a.name)) names.push_back(a.name);
    }
    for (const std::string& n : names) e.remove_attribute(n);
    hits.event_attributes += static_cast<long>(names.size());
  });
  return h;
}

// One pass of the rewriter over a page; returns the output's size.
std::size_t rewrite_page(const std::string& page, const Handlers& handlers) {
  RewriteResult r = rewrite(page, handlers);
  if (!r) throw std::runtime_error(r.error().message());
  benchmark::DoNotOptimize(r.output().data());
  return r.output().size();
}

void run_pages(benchmark::State& state, const Handlers& handlers) {
  if (pages().empty()) state.SkipWithError("no corpus pages (../shared/corpora/html-pages/)");
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      try {
        rewrite_page(page, handlers);
      } catch (const std::runtime_error& e) {
        state.SkipWithError(e.what());
      }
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
  Hits hits;
  run_pages(state, four_handlers(hits));
}
BENCHMARK(BM_FourHandlers);

#ifdef VORB_HAVE_GUMBO
void write_escaped(const char* text, char quote, std::string& out) {
  for (const char* c = text; *c; ++c) {
    if (*c == '&')
      out += "&amp;";
    else if (*c == quote)
      out += quote == '"' ? "&quot;" : "&lt;";
    else
      out += *c;
  }
}

// Writes the tree back as HTML. With `hits` set, applies the four handlers of four_handlers() on
// the way, as the rewriter does: the same elements and attributes, matched by name in any
// namespace as its selectors are.
void serialize(const GumboNode* node, std::string& out, Hits* hits) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      for (unsigned i = 0; i < node->v.document.children.length; ++i) {
        serialize(static_cast<const GumboNode*>(node->v.document.children.data[i]), out, hits);
      }
      break;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboElement& e = node->v.element;
      if (hits && e.tag == GUMBO_TAG_SCRIPT) {
        ++hits->scripts;
        break;
      }
      const char* tag = gumbo_normalized_tagname(e.tag);
      out += '<';
      out += tag;
      bool alt = false;
      for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        if (hits && is_event_attribute(a->name)) {
          ++hits->event_attributes;
          continue;
        }
        out += ' ';
        out += a->name;
        out += "=\"";
        if (hits && e.tag == GUMBO_TAG_A && std::strcmp(a->name, "href") == 0 &&
            a->value[0] == '/') {
          out += "/p/demo";
          ++hits->links;
        }
        if (hits && std::strcmp(a->name, "alt") == 0) alt = true;
        write_escaped(a->value, '"', out);
        out += '"';
      }
      if (hits && e.tag == GUMBO_TAG_IMG && !alt) ++hits->images_without_alt;
      out += '>';
      for (unsigned i = 0; i < e.children.length; ++i) {
        serialize(static_cast<const GumboNode*>(e.children.data[i]), out, hits);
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
      write_escaped(node->v.text.text, '<', out);
  }
}

// One parse of a page into gumbo's tree and one serialisation of it; returns the output's size.
std::size_t gumbo_page(const std::string& page, Hits* hits) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  std::string out;
  out.reserve(page.size());
  serialize(output->document, out, hits);
  benchmark::DoNotOptimize(out.data());
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return out.size();
}
#endif

// One side of bench/rewriter_bench.sh: one untimed pass over the corpus pages by the rewriter or
// by gumbo, with no handler or with the four, then PASSES passes timed (self_timed.h). Prints on
// stderr what the handlers did and the bytes written, for seeing that both sides do the same work.
int run_side(std::string_view side, std::string_view handlers, long passes) {
  if (pages().empty()) {
    std::fputs("no corpus pages (../shared/corpora/html-pages/)\n", stderr);
    return 1;
  }
  std::size_t read = 0;
  for (const std::string& page : pages()) read += page.size();
  Hits hits;
  const bool four = handlers == "four";
  const Handlers vorb_handlers = four ? four_handlers(hits) : Handlers();
  std::size_t bytes = 0;
  auto pass = [&] {
    for (const std::string& page : pages()) {
      if (side == "vorb") {
        bytes += rewrite_page(page, vorb_handlers);
#ifdef VORB_HAVE_GUMBO
      } else if (side == "gumbo") {
        bytes += gumbo_page(page, four ? &hits : nullptr);
#endif
      } else {
        return false;
      }
    }
    return true;
  };
  if (!pass()) {
    std::fprintf(stderr, "no side %.*s (vorb, or gumbo when the build has it)\n",
                 static_cast<int>(side.size()), side.data());
    return 2;
  }
  vorb::bench::print_self_timed([&] {
    for (long i = 0; i < passes; ++i) pass();
  });
  std::fprintf(stderr,
               "%.*s: %zu bytes written from %zu bytes of pages; %ld links rewritten, %ld images "
               "without alt, %ld scripts and %ld event attributes removed\n",
               static_cast<int>(side.size()), side.data(), bytes, read * (passes + 1), hits.links,
               hits.images_without_alt, hits.scripts, hits.event_attributes);
  return 0;
}

}  // namespace

// With `--side vorb|gumbo none|four PASSES`, runs one side of bench/rewriter_bench.sh; else the
// throughput benchmarks.
int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--side") {
    return run_side(argv[2], argv[3], std::atol(argv[4]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

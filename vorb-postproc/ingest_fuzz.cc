// libFuzzer target: a page through the ingest pass, whose output is then read as a browser reads
// it (the tokenizer and the tree builder, checked against html5lib's tree-construction tests):
// no start tag may carry an event handler or a javascript: URL, and no script runs. An input
// starting with "R" is a short unit repeated to a large page, which must go through in bounded time
// (a cost that grows faster than the page shows up as a timeout here). The output must be balanced
// in the article's body: a balanced pass over it changes nothing.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "html-rewriter/char_ref.h"
#include "html-rewriter/rewriter.h"
#include "html-rewriter/tokenizer.h"
#include "html-rewriter/tree_builder.h"
#include "vorb-postproc/ingest.h"
#include "vorb-postproc/link_index.h"

namespace {

using namespace vorb;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c |= 0x20;
  }
  return out;
}

bool is_javascript_url(std::string_view raw) {
  std::string url;
  for (const char c : html::decode_attribute_value(raw)) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (url.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
    url += c;
  }
  return lower(url).starts_with("javascript:");
}

// Aborts when the page, read as a browser reads it, holds script.
void check_output(std::string_view page) {
  html::Tokenizer tokenizer(page);
  html::TreeBuilder builder;
  for (;;) {
    const html::Token& t = tokenizer.next();
    if (t.kind == html::Token::Kind::kEof) return;
    if (t.kind == html::Token::Kind::kText) {
      builder.text(t.text.in(page));
    } else if (t.kind == html::Token::Kind::kEndTag) {
      const std::string name = lower(t.name.in(page));
      builder.end_tag(name, html::lookup_tag(name));
    } else if (t.kind == html::Token::Kind::kStartTag) {
      const std::string name = lower(t.name.in(page));
      bool json = false;
      for (const html::RawAttribute& a : t.attributes) {
        const std::string attribute = lower(a.name.in(page));
        if (attribute.starts_with("on")) abort();
        if ((attribute == "href" || attribute == "src" || attribute == "xlink:href" ||
             attribute == "action" || attribute == "formaction" || attribute == "data") &&
            is_javascript_url(a.value.in(page))) {
          abort();
        }
        if (attribute == "type") json = lower(a.value.in(page)) == "application/json";
      }
      if (name == "script" && !json) abort();
      builder.start_tag({name, html::lookup_tag(name), t.attributes, page, t.self_closing}, 0);
      if (builder.text_state() != html::TokenizerState::kData) {
        tokenizer.set_state(builder.text_state());
        tokenizer.set_last_start_tag(builder.last_start_tag());
      }
    }
    tokenizer.set_cdata_allowed(builder.cdata_allowed());
  }
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string page(reinterpret_cast<const char*>(data), size);
  const bool repeated = !page.empty() && page[0] == 'R';
  if (repeated) {
    const std::string unit = page.substr(1, 64);
    if (unit.empty()) return 0;
    page.clear();
    while (page.size() < 256 * 1024) page += unit;
  }
  postproc::BuildLinkIndex index;
  index.add_page("index.html", "");
  const postproc::IngestOptions options{
      .base = "/", .page = "index.html", .links = index, .frame_hosts = {}};
  const double start = cpu_seconds();
  try {
    const postproc::IngestOutput out = postproc::ingest_page(page, options);
    check_output(out.html);
    // The output is balanced in the article's body: balancing it again changes nothing.
    html::Settings settings;
    settings.balanced_in = "div";
    const html::RewriteResult again = html::rewrite(out.html, html::Handlers(), settings);
    if (again && again.output() != out.html) abort();
  } catch (const postproc::IngestError&) {
  }
  // 256 KB of any shape takes well under a second when the pass is linear.
  if (repeated && cpu_seconds() - start > 2.0) abort();
  return 0;
}

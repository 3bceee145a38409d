// libFuzzer target: the input is a page, optionally preceded by the bytes that choose a handler
// set. Without handlers the output must equal the input, and a balanced output must come out of a
// second balanced pass unchanged; with any handlers the pass must end (with an output or an error)
// without a fault.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html-rewriter/char_ref.h"
#include "html-rewriter/random_handlers.h"
#include "html-rewriter/rewriter.h"
#include "html-rewriter/tokenizer.h"

using namespace vorb::html;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const std::size_t choice_bytes = data[1] % 32;
  data += 2;
  size -= 2;
  if (choice_bytes > size) return 0;
  std::vector<uint8_t> choices(data, data + choice_bytes);
  std::string_view page(reinterpret_cast<const char*>(data + choice_bytes), size - choice_bytes);
  Settings settings;
  settings.parsing = (mode & 2) ? Parsing::kLenient : Parsing::kStrict;
  // The high bit balances the output as a div's content.
  if (mode & 0x80) settings.balanced_in = "div";

  if (mode & 1) {
    Handlers handlers = random_handlers(std::make_shared<ByteChoices>(choices));
    (void)rewrite(page, handlers, settings);
    return 0;
  }

  Handlers none;
  RewriteResult r = rewrite(page, none, settings);
  if (r && settings.balanced_in.empty() && r.output() != page) abort();
  // Balanced output is read as it was written: balancing it again changes nothing.
  if (r && !settings.balanced_in.empty()) {
    RewriteResult again = rewrite(r.output(), none, settings);
    if (again && again.output() != r.output()) abort();
  }

  // The bare tokenizer, from any initial state: spans stay inside the input and in order.
  Tokenizer tokenizer(page, static_cast<TokenizerState>((mode >> 2) % 6));
  tokenizer.set_last_start_tag("script");
  tokenizer.set_cdata_allowed(mode & 0x40);
  std::size_t last = 0;
  for (;;) {
    const Token& t = tokenizer.next();
    if (t.kind == Token::Kind::kEof) break;
    if (t.raw.begin < last || t.raw.end > page.size() || t.raw.end < t.raw.begin) abort();
    last = t.raw.end;
    if (t.kind == Token::Kind::kText) (void)decode_text(t.text.in(page), TextContext::kData);
    for (const RawAttribute& a : t.attributes) {
      (void)decode_text(a.value.in(page), TextContext::kAttribute);
    }
  }
  return 0;
}

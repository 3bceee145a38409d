/*
 * Flattens Pandoc inlines and blocks to readable text. The Inline overload dispatches on the
 * variant and recurses into content, and the Inlines overload loops over it. blocks_text_into
 * appends one line per block that yields text. blocks_plain_text trims trailing white space once,
 * at the end.
 */
#include "vorb-filter/text.h"

#include "vorb-base/unicode.h"

namespace vorb::filter {

void inline_plain_text(std::string& out, const Inline& element, QuoteMarks quotes) {
  std::visit(
      [&](const auto& i) {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code> ||
                      std::is_same_v<T, Math>) {
          out += i.text;
        } else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak> ||
                             std::is_same_v<T, LineBreak>) {
          out += ' ';
        } else if constexpr (std::is_same_v<T, RawInline> || std::is_same_v<T, Note>) {
          // No readable text.
        } else if constexpr (std::is_same_v<T, Quoted>) {
          // With kCurly, Single quotes get U+2018 and U+2019, and any other type gets U+201C and
          // U+201D. With kNone, only the content is written.
          const bool marks = quotes == QuoteMarks::kCurly;
          const bool single = i.type == QuoteType::Single;
          if (marks) out += single ? "\u2018" : "\u201C";
          inline_plain_text(out, i.content, quotes);
          if (marks) out += single ? "\u2019" : "\u201D";
        } else {
          // Every remaining alternative must have an Inlines member named content, or this branch
          // does not compile.
          inline_plain_text(out, i.content, quotes);
        }
      },
      element.value);
}

namespace {

void blocks_text_into(std::string& out, const Blocks& blocks, QuoteMarks quotes) {
  for (const Block& block : blocks) {
    const size_t before = out.size();
    if (auto* p = block.get_if<Plain>()) {
      inline_plain_text(out, p->content, quotes);
    } else if (auto* p = block.get_if<Para>()) {
      inline_plain_text(out, p->content, quotes);
    } else if (auto* h = block.get_if<Header>()) {
      inline_plain_text(out, h->content, quotes);
    } else if (auto* q = block.get_if<BlockQuote>()) {
      // Nested blocks go through blocks_plain_text, so their own trailing line feed is trimmed
      // first. A Div holding Paras "a" and "b" adds "a\nb", then one "\n" here.
      out += blocks_plain_text(q->blocks, quotes);
    } else if (auto* d = block.get_if<Div>()) {
      out += blocks_plain_text(d->blocks, quotes);
    } else {
      continue;
    }
    // A block that added nothing gets no line feed, so empty blocks leave no blank lines.
    if (out.size() > before) out += '\n';
  }
}

}  // namespace

void inline_plain_text(std::string& out, const Inlines& inlines, QuoteMarks quotes) {
  for (const Inline& element : inlines) inline_plain_text(out, element, quotes);
}

std::string blocks_plain_text(const Blocks& blocks, QuoteMarks quotes) {
  std::string out;
  blocks_text_into(out, blocks, quotes);
  // Only the end is trimmed, which removes the last block's line feed.
  out.resize(base::trim_white_space_end(out).size());
  return out;
}

}  // namespace vorb::filter

#pragma once

// The one definition of which children a Pandoc element has and in which order they are visited.
// `on_inlines` is called with each child inline list (Inlines&), `on_blocks` with each child block
// list (Blocks&), in document order:
// - Figure and Table: the short caption (when present), the caption's blocks, then the figure's
//   blocks or every cell's blocks (head rows, each body's head rows then body rows, foot rows);
// - DefinitionList: per item its term, then each definition;
// - Cite: each citation's prefix then suffix, then the Cite's own content.

#include <type_traits>

#include "vorb-filter/pandoc.h"

namespace vorb::filter {

namespace walk_detail {

template <typename OnBlocks>
void visit_rows(std::vector<Row>& rows, OnBlocks& on_blocks) {
  for (auto& row : rows) {
    for (auto& cell : row.cells) on_blocks(cell.blocks);
  }
}

template <typename OnInlines, typename OnBlocks>
void visit_caption(Caption& caption, OnInlines& on_inlines, OnBlocks& on_blocks) {
  if (caption.short_caption) on_inlines(*caption.short_caption);
  on_blocks(caption.blocks);
}

}  // namespace walk_detail

template <typename OnInlines, typename OnBlocks>
void visit_children(Block& block, OnInlines&& on_inlines, OnBlocks&& on_blocks) {
  std::visit(
      [&](auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, Plain> || std::is_same_v<T, Para> ||
                      std::is_same_v<T, Header>) {
          on_inlines(b.content);
        } else if constexpr (std::is_same_v<T, LineBlock>) {
          for (auto& line : b.lines) on_inlines(line);
        } else if constexpr (std::is_same_v<T, BlockQuote> || std::is_same_v<T, Div>) {
          on_blocks(b.blocks);
        } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
          for (auto& item : b.items) on_blocks(item);
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
          for (auto& item : b.items) {
            on_inlines(item.term);
            for (auto& definition : item.definitions) on_blocks(definition);
          }
        } else if constexpr (std::is_same_v<T, Figure>) {
          walk_detail::visit_caption(b.caption, on_inlines, on_blocks);
          on_blocks(b.blocks);
        } else if constexpr (std::is_same_v<T, Table>) {
          walk_detail::visit_caption(b.caption, on_inlines, on_blocks);
          walk_detail::visit_rows(b.head.rows, on_blocks);
          for (auto& body : b.bodies) {
            walk_detail::visit_rows(body.head, on_blocks);
            walk_detail::visit_rows(body.body, on_blocks);
          }
          walk_detail::visit_rows(b.foot.rows, on_blocks);
        } else if constexpr (std::is_same_v<T, SimpleTable>) {
          on_inlines(b.caption);
          for (auto& cell : b.head) on_blocks(cell);
          for (auto& row : b.rows) {
            for (auto& cell : row) on_blocks(cell);
          }
        }
        // CodeBlock, RawBlock, HorizontalRule, Null: no children.
      },
      block.value);
}

template <typename OnInlines, typename OnBlocks>
void visit_children(Inline& element, OnInlines&& on_inlines, OnBlocks&& on_blocks) {
  std::visit(
      [&](auto& i) {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, Cite>) {
          for (auto& citation : i.citations) {
            on_inlines(citation.prefix);
            on_inlines(citation.suffix);
          }
          on_inlines(i.content);
        } else if constexpr (std::is_same_v<T, Note>) {
          on_blocks(i.blocks);
        } else if constexpr (requires { i.content; }) {
          on_inlines(i.content);
        }
        // Str, Code, Space, SoftBreak, LineBreak, Math, RawInline: no children.
      },
      element.value);
}

}  // namespace vorb::filter

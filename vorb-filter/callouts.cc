/*
 * Marks callouts as a post-order walk: visit_children sends each block's inline and block children
 * through the two local helpers, and only then is the block itself checked, so inner callouts are
 * wrapped before outer ones. Metadata reaches the same walk through its inline and block lists.
 */
#include "vorb-filter/callouts.h"

#include <array>
#include <string_view>

#include "vorb-filter/walk.h"

namespace vorb::filter {
namespace {

// Compared exactly, so prefixes, longer names and capitalised forms do not count.
constexpr std::array<std::string_view, 5> kCalloutClasses = {
    "callout-note", "callout-tip", "callout-warning", "callout-caution", "callout-important"};

// Classes are scanned in order and the first exact match returns, so the first callout class wins.
// The kind is what follows the prefix callout-, so callout-tip gives tip. The view points into the
// static array, not into attr.
std::optional<std::string_view> callout_kind(const Attr& attr) {
  for (const std::string& c : attr.classes) {
    for (std::string_view callout : kCalloutClasses) {
      if (c == callout) return callout.substr(std::string_view("callout-").size());
    }
  }
  return std::nullopt;
}

void mark_inlines(Inlines& inlines) {
  for (Inline& element : inlines) mark_callouts_in_inlines(element);
}

void mark_blocks(Blocks& blocks) {
  for (Block& block : blocks) mark_callouts(block);
}

}  // namespace

void mark_callouts(Block& block) {
  visit_children(block, mark_inlines, mark_blocks);
  const Div* div = block.get_if<Div>();
  if (div == nullptr) return;
  const auto kind = callout_kind(div->attr);
  if (!kind) return;
  // The callout moves into the marker, and the marker then replaces it in place; div is not used
  // after the move.
  Div marker;
  marker.attr.classes.emplace_back("vorb-callout");
  marker.attr.attributes.emplace_back("kind", std::string(*kind));
  marker.blocks.push_back(std::move(block));
  block = std::move(marker);
}

void mark_callouts_in_meta(MetaValue& value) {
  std::visit(
      [](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, MetaMap>) {
          for (auto& [key, entry] : v.entries) mark_callouts_in_meta(entry);
        } else if constexpr (std::is_same_v<T, MetaList>) {
          for (MetaValue& item : v.items) mark_callouts_in_meta(item);
        } else if constexpr (std::is_same_v<T, MetaInlines>) {
          mark_inlines(v.content);
        } else if constexpr (std::is_same_v<T, MetaBlocks>) {
          mark_blocks(v.blocks);
        }
      },
      value.value);
}

void mark_callouts_in_inlines(Inline& element) {
  visit_children(element, mark_inlines, mark_blocks);
}

}  // namespace vorb::filter

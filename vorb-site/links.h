#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/manifest.h"
#include "vorb-site/page_index.h"

namespace vorb::site {

// Says whether the reader may see the page with this path.
using PageFilter = std::function<bool(std::string_view)>;

// A resolved internal link.
struct LinkTarget {
  std::string label;
  std::string href;

  bool operator==(const LinkTarget&) const = default;
};

// Percent-encodes every byte of `text` except ASCII letters, digits and the ASCII characters of
// `keep` (upper-case hexadecimal digits).
std::string percent_encode(std::string_view text, std::string_view keep);

// Percent-encodes every byte of `segment` except ASCII letters, digits, "-", ".", "_" and "~".
std::string encode_path_segment(std::string_view segment);

// `base` (ending in "/") followed by the non-empty segments of `path`, each encoded, joined by "/".
// The empty path gives `base` itself.
std::string page_url(std::string_view base, std::string_view path);

// Resolves "path" or "path#fragment" to the page of `manifest` with that path (trailing "/"
// removed) and a label naming the page and, when the fragment names one, its section or
// cross-reference target. None when no page has the path.
std::optional<LinkTarget> resolve_page_link(const core::Manifest& manifest, std::string_view base,
                                            std::string_view target);
// The same through the index of a manifest and base URL.
std::optional<LinkTarget> resolve_page_link(const PageIndex& index, std::string_view target);

// The page paths of the navigation tree, in pre-order, that `accept` admits (views into `items`).
std::vector<std::string_view> collect_nav_entries(const std::vector<core::NavItem>& items,
                                                  const PageFilter& accept);

}  // namespace vorb::site

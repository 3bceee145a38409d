#include "vorb-postproc/sanitize.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

#include "html-rewriter/char_ref.h"
#include "vorb-postproc/attribute.h"
#include "vorb-postproc/clobbering.h"
#include "vorb-postproc/island.h"
#include "vorb-postproc/reserved.h"
#include "vorb-postproc/rewrite_url.h"
#include "vorb-postproc/style.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {
namespace {

// The video service whose embeds may stay: its standard embed address with and without the host's
// leading label, and the privacy-enhanced address they are moved to.
constexpr std::string_view kEmbedPrefix = "https://www.youtube.com/embed/";
constexpr std::string_view kBareEmbedPrefix = "https://youtube.com/embed/";
constexpr std::string_view kPrivateEmbedPrefix = "https://www.youtube-nocookie.com/embed/";

// The value attribute_or_empty answers, as a view: of the element's own value when it needs no
// decoding (most do not), else of `decoded`. Valid until the element's attributes change.
std::string_view attribute_view(const html::Element& element, std::string_view name,
                                std::string& decoded) {
  const std::optional<std::string_view> raw = element.get_attribute(name);
  if (!raw) return {};
  for (const char c : *raw) {
    if (c == '&' || c == '\r' || c == '\0') {
      decoded = html::decode_attribute_value(*raw);
      return decoded;
    }
  }
  return *raw;
}

bool is_allowed_frame(std::string_view src, const IngestOptions& options) {
  constexpr std::string_view kHttps = "https://";
  if (!src.starts_with(kHttps)) return false;
  const std::string_view rest = src.substr(kHttps.size());
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  for (std::string_view allowed : options.frame_hosts) {
    if (base::ascii_iequals(host, allowed)) return true;
  }
  return false;
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}
bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return is_one_of(name, std::span<const std::string_view>(names.begin(), names.size()));
}

// The attributes by which an element opens something in the top layer, above every part of the
// site (a popover, a modal dialog that makes the rest inert), when the page loads or when another
// element is clicked or hovered, or takes the focus at load.
constexpr std::string_view kTopLayerAttributes[] = {
    "popover",     "popovertarget", "popovertargetaction", "command", "commandfor",
    "interestfor", "autofocus"};

// The SVG presentation attributes whose values may hold a url(): a paint, a clip path, a mask, a
// filter, a marker, a cursor.
constexpr std::string_view kSvgUrlAttributes[] = {"fill",       "stroke",     "clip-path",
                                                  "mask",       "filter",     "marker-start",
                                                  "marker-mid", "marker-end", "cursor"};

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Whether a presentation attribute's value (its references decoded) may stay: every url() in it
// points to an element of the page ("#id"), and it holds nothing else that could fetch a file
// (image-set(), and the like) nor a CSS escape or comment that could hide one.
bool presentation_value_stays(std::string_view value) {
  const std::string lower = ascii_lower(value);
  if (lower.find_first_of("\\&") != std::string::npos || lower.find("/*") != std::string::npos) {
    return false;
  }
  for (std::string_view token : {"image-set(", "image(", "src(", "element(", "cross-fade("}) {
    if (lower.find(token) != std::string::npos) return false;
  }
  for (std::size_t at = lower.find("url("); at != std::string::npos;
       at = lower.find("url(", at + 4)) {
    std::string_view rest = std::string_view(lower).substr(at + 4);
    while (!rest.empty() && is_ascii_white_space(rest[0])) rest.remove_prefix(1);
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) rest.remove_prefix(1);
    if (!rest.starts_with('#')) return false;
  }
  return true;
}

// How an attribute of an element is treated as a URL.
enum class UrlRule { None, Link, File, FragmentOnly };

UrlRule url_rule(std::string_view element, std::string_view attribute) {
  if (attribute == "src") {
    return is_one_of(element, {"img", "source", "video", "audio", "track", "input"})
               ? UrlRule::File
               : UrlRule::Link;
  }
  if (attribute == "poster") return element == "video" ? UrlRule::File : UrlRule::Link;
  if (attribute == "href" || attribute == "xlink:href") {
    if (element == "image") return UrlRule::File;
    if (element == "use") return UrlRule::FragmentOnly;
    return UrlRule::Link;
  }
  // Browsers load a `background` as the element's image; it is a file like an image source.
  if (attribute == "background") return UrlRule::File;
  if (attribute == "data") return UrlRule::Link;
  if (attribute == "cite" && is_one_of(element, {"q", "blockquote", "ins", "del"})) {
    return UrlRule::Link;
  }
  return UrlRule::None;
}

void apply_srcset(html::Element& element, std::string_view value, IngestState& state) {
  std::string joined;
  bool first = true;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    if (auto candidate = rewrite_srcset(value.substr(start, comma - start), state)) {
      if (!first) joined += ", ";
      joined += *candidate;
      first = false;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  element.set_attribute("srcset", joined);
}

void apply_image_size(html::Element& element, const IngestOptions& options) {
  if (element.has_attribute("width") || element.has_attribute("height")) return;
  const std::optional<std::string> src = read_attribute(element, "src");
  if (!src || !src->starts_with(options.base)) return;
  std::string_view path = std::string_view(*src).substr(options.base.size());
  path = path.substr(0, path.find('?'));
  const std::optional<AssetInfo> asset = options.links.lookup_asset(percent_decode(path));
  if (!asset || !asset->width || !asset->height) return;
  element.set_attribute("width", std::to_string(*asset->width));
  element.set_attribute("height", std::to_string(*asset->height));
}

// Checks the attribute named `attribute`, given once.
void sanitize_attribute(html::Element& element, std::string_view attribute, IngestState& state) {
  const std::string& name = element.tag_name();
  if (attribute == "style") {
    if (auto style = sanitize_style(attribute_or_empty(element, attribute))) {
      element.set_attribute("style", *style);
    } else {
      element.remove_attribute("style");
    }
    return;
  }
  if (attribute == "srcset") {
    apply_srcset(element, attribute_or_empty(element, attribute), state);
    return;
  }
  if (element.namespace_uri() == html::Namespace::kSvg && is_one_of(attribute, kSvgUrlAttributes)) {
    if (!presentation_value_stays(attribute_or_empty(element, attribute))) {
      element.remove_attribute(attribute);
    }
    return;
  }
  const UrlRule rule = url_rule(name, attribute);
  if (rule == UrlRule::None) return;
  std::string decoded;
  const std::string_view value = attribute_view(element, attribute, decoded);
  std::optional<std::string> answer;
  if (trim_white_space_start(value).starts_with('#')) {
    // A link to a place on the page (most links of a long page) stays as it is under every rule.
    answer.emplace(value);
  } else {
    switch (rule) {
      case UrlRule::None:
      case UrlRule::FragmentOnly:
        break;
      case UrlRule::Link:
        answer = rewrite_url(state, value, UrlKind::Link);
        break;
      case UrlRule::File:
        answer = rewrite_url(state, value, UrlKind::File);
        break;
    }
  }
  // A link may not open or close the site's drawers, nor lead to the site's own elements: the
  // fragment goes, and a link that was only the fragment goes whole.
  if (answer) {
    if (const auto site_id = linked_site_id(*answer, state.options.site_ids)) {
      state.warn("removed a link to `#" + shorten_for_message(*site_id) +
                 "`, an element of the site around the page");
      answer->erase(answer->find('#'));
      if (trim_white_space(*answer).empty()) answer.reset();
    }
  }
  if (!answer) {
    element.remove_attribute(attribute);
  } else if (*answer != value) {
    element.set_attribute(attribute, *answer);
  }
}

// Drops an id or name that would clobber a property or stand in for the site's elements, an
// attribute that names one of the site's elements by its id (with a warning), and a
// page's id or anchor name of the form of the captions' numbered ids, which this pass writes;
// writes every value holding "<" or ">" again, with references for them: no parse that misjudges
// the context can find a tag in it.
void protect_attribute_values(html::Element& element, IngestState& state) {
  const IngestOptions& options = state.options;
  std::vector<std::string> warnings;
  std::vector<std::string> rewrite;
  std::vector<std::string> drop;
  for (const html::Attribute& a : element.attributes()) {
    if (is_one_of(a.name, kIdReferenceAttributes)) {
      const std::string value = html::decode_attribute_value(a.value);
      if (const auto site_id = referenced_site_id(value, options.site_ids)) {
        warnings.push_back("removed `" + a.name + "` naming `" + shorten_for_message(*site_id) +
                           "`, an element of the site around the page");
        drop.push_back(a.name);
        continue;
      }
    }
    if (a.name == "id" || a.name == "name") {
      const std::string value = html::decode_attribute_value(a.value);
      if (clobbers(element.tag_name(), a.name, value, options.site_ids) ||
          ((a.name == "id" || element.tag_name() == "a") &&
           is_numbered_id(value, kCaptionIdPrefix))) {
        drop.push_back(a.name);
        continue;
      }
    }
    if (a.value.find_first_of("<>") != std::string::npos) rewrite.push_back(a.name);
  }
  for (const std::string& name : drop) element.remove_attribute(name);
  for (std::string& warning : warnings) state.warn(std::move(warning));
  for (const std::string& name : rewrite) {
    const std::optional<std::string_view> raw = element.get_attribute(name);
    if (raw) element.set_attribute(name, html::decode_attribute_value(*raw));
  }
}

}  // namespace

std::string replace_embed_prefix(std::string_view text, std::string_view prefix) {
  // Scheme and host compare without regard to case, as browsers read them; the path does not.
  const std::size_t path_start = prefix.find('/', prefix.find("//") + 2);
  const std::string_view origin = prefix.substr(0, path_start);
  const std::string_view path = prefix.substr(path_start);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::string_view rest = text.substr(i);
    if (base::ascii_istarts_with(rest, origin) && rest.substr(origin.size()).starts_with(path)) {
      out += kPrivateEmbedPrefix;
      i += prefix.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

void neutralise_raw_text(html::TextChunk& chunk) {
  const html::TextType type = chunk.text_type();
  if (type == html::TextType::kData) return;
  if (type == html::TextType::kCDataSection) {
    // The same text node, written so that no parse can read markup in it.
    chunk.replace(chunk.text(), html::ContentType::kText);
    return;
  }
  if (chunk.text().find('<') == std::string_view::npos) return;
  const std::string_view escape = type == html::TextType::kScriptData ? "\\u003c" : "&lt;";
  chunk.replace(replace_all(chunk.text(), "<", escape), html::ContentType::kHtml);
}

void filter_script_element(html::Element& element, IngestState& state) {
  if (const auto type = read_attribute(element, "type")) {
    if (base::ascii_iequals(trim_white_space(*type), "application/json")) return;
  }
  state.warn("removed a <script> element");
  element.remove();
}

void filter_embed_element(html::Element& element, IngestState& state) {
  const std::string& name = element.tag_name();
  if (name == "iframe") {
    const std::optional<std::string> src = read_attribute(element, "src");
    if (src && is_allowed_frame(*src, state.options)) {
      element.set_attribute(
          "src", replace_embed_prefix(replace_embed_prefix(*src, kEmbedPrefix), kBareEmbedPrefix));
      element.set_attribute("sandbox", "allow-scripts allow-same-origin allow-presentation");
      element.set_attribute("loading", "lazy");
      element.remove_attribute("srcdoc");
      return;
    }
  }
  if (name == "title") {
    // An SVG title is the drawing's accessible name (often the target of its aria-labelledby);
    // only the document title of HTML goes.
    if (element.namespace_uri() == html::Namespace::kSvg) return;
  } else {
    state.warn("removed a <" + name + "> element");
  }
  element.remove();
}

void unwrap_form_element(html::Element& element) { element.remove_and_keep_content(); }

void unwrap_in_select(html::Element& element) {
  if (element.namespace_uri() == html::Namespace::kHtml &&
      is_one_of(element.tag_name(), {"option", "optgroup", "hr"})) {
    return;
  }
  element.remove_and_keep_content();
}

void sanitize_attributes(html::Element& element, IngestState& state) {
  const std::string& name = element.tag_name();
  // In one pass: event handlers and the like go, and so do later copies of a name, which
  // browsers ignore but an independent parser might read in place of the checked first one.
  std::unordered_set<std::string> seen;
  std::vector<std::string> names;  // the names that stay, in order
  // The browser adds the attributes of these tags to the site's own html, head and body: an
  // `inert` or `hidden` there would hide the whole site.
  const bool document_tag = is_one_of(name, {"html", "head", "body"});
  element.remove_attributes_if([&](const html::Attribute& a) {
    if (document_tag || a.name.starts_with("on") || a.name == kIslandPropsMark ||
        is_one_of(a.name, {"srcdoc", "action", "formaction", "ping"}) ||
        is_one_of(a.name, kTopLayerAttributes)) {
      return true;
    }
    if (!seen.insert(a.name).second) return true;
    names.push_back(a.name);
    return false;
  });
  for (const std::string& attribute : names) sanitize_attribute(element, attribute, state);
  protect_attribute_values(element, state);
  // The build writes no style on its own elements: one there would lay out a tooltip or a
  // scroll box as a page chose.
  if (drop_reserved_classes(element, ClassSource::kBuilt)) element.remove_attribute("style");

  if (name == "img") {
    apply_image_size(element, state.options);
  } else if ((name == "a" || name == "area") && element.has_attribute("target")) {
    element.set_attribute("rel", "noopener noreferrer");
  }
}

std::optional<std::string> rewrite_srcset(std::string_view candidate, IngestState& state) {
  candidate = trim_white_space(candidate);
  std::size_t pos = 0;
  std::string_view url = candidate;
  std::string_view descriptor;
  while (pos < candidate.size()) {
    const std::size_t start = pos;
    if (is_white_space(next_code_point(candidate, pos))) {
      url = candidate.substr(0, start);
      descriptor = candidate.substr(pos);
      break;
    }
  }
  std::optional<std::string> answer = rewrite_url(state, url, UrlKind::File);
  if (!answer) return std::nullopt;
  *answer += ' ';
  answer->append(descriptor);
  return std::string(trim_white_space_end(*answer));
}

}  // namespace vorb::postproc

/*
 * Turns tip entries into markup. inline_block_html rewrites an HTML fragment so it fits inside an
 * inline span: paragraphs are unwrapped into line breaks, divs become spans, and everything from
 * the first non-phrasing HTML element onward is cut and marked with an ellipsis. render_tip_entry
 * wraps an entry in the tip spans and adds an open-in-new-tab link when the entry's first href
 * decodes to an http or https address. decode_entities decodes the few named references and the
 * numeric references known here, and leaves any other "&" as it stands.
 */
#include "vorb-postproc/tip_entry.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "html-rewriter/rewriter.h"
#include "vorb-postproc/escape.h"
#include "vorb-postproc/text.h"

namespace vorb::postproc {
namespace {

// An "external link" symbol in a 16-unit box: a square frame open at its upper right corner, and
// an arrow leaving it through that corner.
constexpr std::string_view kOpenIcon =
    "<svg viewBox=\"0 0 16 16\" width=\"14\" height=\"14\" aria-hidden=\"true\">"
    "<path fill=\"currentColor\" d=\"M9 2h5v5h-1.5V4.56L7.53 9.53 6.47 8.47 11.44 3.5H9V2z"
    "M3 4h4v1.5H3.5v7h7V9H12v4a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1z\"/></svg>";

// Drops the breaks left by unwrapped paragraphs; for example "a<br>b<br>" becomes "a<br>b".
std::string_view trim_trailing_breaks(std::string_view text) {
  text = trim_white_space_end(text);
  while (text.ends_with("<br>")) text.remove_suffix(4);
  return trim_white_space(text);
}

// Accepts only digits of the given radix. The check inside the loop stops the 64-bit value from
// overflowing on long digit runs. The result must be a Unicode scalar value: "1F600" in hex is
// accepted, while "D800" and anything above 10FFFF give none.
std::optional<char32_t> parse_number(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radix == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// Takes the text between "&" and ";". If it is none of the six names or a valid "#x"/"#X" hex or
// "#" decimal number, it gives none, and the caller keeps the "&". A bare "#x" fails because
// parse_number refuses empty digits.
std::optional<std::string> decode_reference(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return "\u00A0";
  std::optional<char32_t> cp;
  if (name.starts_with("#x") || name.starts_with("#X")) {
    cp = parse_number(name.substr(2), 16);
  } else if (name.starts_with('#')) {
    cp = parse_number(name.substr(1), 10);
  }
  if (!cp) return std::nullopt;
  std::string out;
  append_utf8(out, *cp);
  return out;
}

// The elements of HTML's phrasing content (and those that only such elements hold: a ruby's
// annotations, a select's options, a picture's or a medium's sources). Any other element inside a
// paragraph ends the paragraph where browsers read it. Sorted bytewise.
constexpr std::string_view kPhrasingElements[] = {
    "a",      "abbr",    "area",     "audio",    "b",      "bdi",      "bdo",      "br",
    "button", "canvas",  "cite",     "code",     "data",   "datalist", "del",      "dfn",
    "em",     "embed",   "i",        "iframe",   "img",    "input",    "ins",      "kbd",
    "label",  "map",     "mark",     "math",     "meter",  "object",   "optgroup", "option",
    "output", "picture", "progress", "q",        "rp",     "rt",       "ruby",     "s",
    "samp",   "select",  "slot",     "small",    "source", "span",     "strong",   "sub",
    "sup",    "svg",     "template", "textarea", "time",   "track",    "u",        "var",
    "video",  "wbr"};
// is_phrasing_element relies on binary_search, so an entry added out of order must fail the build.
static_assert(std::is_sorted(std::begin(kPhrasingElements), std::end(kPhrasingElements)));

bool is_phrasing_element(std::string_view name) {
  return std::binary_search(std::begin(kPhrasingElements), std::end(kPhrasingElements), name);
}

}  // namespace

std::string inline_block_html(std::string_view html) {
  // Set at the first removed non-phrasing HTML element. The handlers run in document order, so
  // every later element and text chunk is removed too.
  bool cut = false;
  html::Handlers handlers;
  handlers
      .on_element("*",
                  [&cut](html::Element& e) {
                    if (cut) {
                      e.remove();
                      return;
                    }
                    // Inside svg and math every element is the drawing's or the formula's.
                    if (e.namespace_uri() != html::Namespace::kHtml) return;
                    const std::string& name = e.tag_name();
                    if (name == "p") {
                      // The break goes after the end tag, so "<p>a</p><p>b</p>" becomes
                      // "a<br>b<br>", and trim_trailing_breaks then drops the last break.
                      if (e.can_have_content()) {
                        e.on_end_tag([](html::EndTag& end) { end.after("<br>"); });
                      }
                      e.remove_and_keep_content();
                    } else if (name == "div") {
                      e.set_tag_name("span");
                    } else if (!is_phrasing_element(name)) {
                      e.remove();
                      cut = true;
                    }
                  })
      .on_document_text([&cut](html::TextChunk& t) {
        if (cut) t.remove();
      });
  html::RewriteResult result = html::rewrite(trim_white_space(html), handlers);
  // When the rewriter fails, the whole input is escaped, so it shows as text and not as markup.
  if (!result) return escape_html(html);
  std::string text(trim_trailing_breaks(result.output()));
  // The space separates the ellipsis from kept text only when some text remains.
  if (cut) text += text.empty() ? "\u2026" : " \u2026";
  return text;
}

std::string render_tip_entry(std::string_view entry) {
  std::string button;
  const std::size_t href = entry.find("href=\"");
  if (href != std::string_view::npos) {
    const std::size_t start = href + 6;
    const std::size_t end = entry.find('"', start);
    if (end != std::string_view::npos) {
      const std::string target = decode_entities(entry.substr(start, end - start));
      if (target.starts_with("http://") || target.starts_with("https://")) {
        button =
            "<a class=\"vorb-tip-open\" href=\"" + escape_attribute(target) +
            "\" target=\"_blank\" rel=\"noopener noreferrer\" aria-label=\"Open in a new tab\" "
            "title=\"Open in a new tab\" lang=\"en\">" +
            std::string(kOpenIcon) + "</a>";
      }
    }
  }
  // The entry is inserted as given; only the button's address is escaped here.
  return "<span class=\"vorb-tip-entry\"><span class=\"vorb-tip-text\">" + std::string(entry) +
         "</span>" + button + "</span>";
}

std::string decode_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text.substr(pos, amp - pos));
    // A reference is sought only within 12 bytes of the "&", so its name has at most 10
    // characters. For "&amp;x", ";" is found at 4, "amp" is decoded, and the scan resumes after
    // the ";".
    const std::size_t semicolon = text.substr(amp, 12).find(';');
    if (semicolon != std::string_view::npos) {
      if (auto decoded = decode_reference(text.substr(amp + 1, semicolon - 1))) {
        out += *decoded;
        pos = amp + semicolon + 1;
        continue;
      }
    }
    // An unknown or unterminated reference keeps its "&", and the scan restarts one byte later.
    out += '&';
    pos = amp + 1;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace vorb::postproc

#pragma once

#include <string>
#include <string_view>

// The text side of tooltips: block HTML made inline, one bibliography entry with its
// "open in a new tab" button, and the character references of a value taken from markup.
namespace vorb::postproc {

// Block HTML as phrasing content, which a tooltip inside a paragraph may hold without ending the
// paragraph: the tags of a paragraph removed and a "<br>" after it, a div made a span, with no
// white space or "<br>" left at the ends. From the first element that is no phrasing content (a
// list, a table, a code block, a heading, ...) on, the rest is left out and "…" ends the text: a
// tooltip shows the definition's opening, the page's glossary the whole of it.
std::string inline_block_html(std::string_view html);

// One tooltip entry for a bibliography entry's inline HTML: the entry in a text span, followed by a
// button opening the entry's first link in a new tab when that link is an http or https address.
std::string render_tip_entry(std::string_view entry);

// The references "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&nbsp;" and numeric references to
// Unicode scalar values replaced by their characters; anything else is copied as written.
std::string decode_entities(std::string_view text);

}  // namespace vorb::postproc

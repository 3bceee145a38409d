#pragma once

#include <string>
#include <string_view>

// The text side of tooltips: block HTML made inline, one bibliography entry with its
// "open in a new tab" button, and the character references of a value taken from markup.
namespace vorb::postproc {

// Block HTML as a run of inline HTML: "<p>" removed, "</p>" becoming "<br>", "<div"/"</div>"
// becoming "<span"/"</span>", with no white space or "<br>" left at the ends. Other block elements
// pass unchanged.
std::string inline_block_html(std::string_view html);

// One tooltip entry for a bibliography entry's inline HTML: the entry in a text span, followed by a
// button opening the entry's first link in a new tab when that link is an http or https address.
std::string render_tip_entry(std::string_view entry);

// The references "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "&nbsp;" and numeric references to
// Unicode scalar values replaced by their characters; anything else is copied as written.
std::string decode_entities(std::string_view text);

}  // namespace vorb::postproc

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorb::render {

// Converts one formula to MathML; none when the converter refuses it.
using MathToHtml = std::function<std::optional<std::string>(std::string_view tex, bool display)>;

// CommonMark with `$...$` and `$$...$$` maths (and no other extension) rendered to HTML the way the
// CommonMark reference writer does. Each formula goes through `math`; a refused one is shown as its
// LaTeX source in a `code` element. Raw HTML passes through unsanitised. Fails (ChainedError) only
// when md4c cannot be loaded.
std::string render_markdown_with(std::string_view markdown, const MathToHtml& math);

}  // namespace vorb::render

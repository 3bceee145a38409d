#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vorb::render {

// The most text the listing reader takes from one scalar value or key of a manifest to the next
// (the value itself, then brackets, commas and white space). The longest text a manifest of ours
// holds is one caption, description or title of a page, and every record holds a string: no real
// one comes near this.
inline constexpr std::size_t kManifestTokenLimit = std::size_t{1} << 20;

// Reads the manifest.json at `path` as a stream and hands each file it accounts for to `listed`,
// relative to the build folder: "pages/" + each page's `file`, "assets/" + each asset's `path`
// (the manifest itself is not handed over). Memory stays bounded whatever the file's size: the
// reader holds the text from one scalar or key to the next (at most kManifestTokenLimit bytes)
// and the nesting of the document (at most 128 levels), never the document. True when the file
// reads as a manifest of ours: a JSON object whose first `schema` is 1 and whose first `project` is
// a string, whose first `pages` and `assets` are arrays of objects each holding the string member
// named above (the first of repeated keys counts, as in a reader that keeps the first). False for
// anything else, for a file that cannot be read, and for text or a nesting past the bounds;
// `listed` may have been called before such a failure shows. Throws ChainedError with the system's
// text when the file cannot be opened for want of descriptors or memory
// (base::is_resource_shortage), which says nothing of whose it is.
bool read_manifest_listing(const std::filesystem::path& path,
                           const std::function<void(std::string_view file)>& listed);

}  // namespace vorb::render

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace vorb::render {

// The deepest nesting of a manifest the listing reader follows. A manifest of ours nests deepest in
// its navigation, two levels for each folder of a page's path, and a page's path is at most
// PATH_MAX (4096) bytes, so no more than about 4,100 levels; the bound only keeps a file of nothing
// but brackets from costing memory in step with its size (a few bytes a level).
inline constexpr std::size_t kManifestMaxDepth = std::size_t{1} << 16;

// Reads the manifest.json at `path` as a stream and hands each file it accounts for to `listed`,
// relative to the build folder: "pages/" + each page's `file`, "assets/" + each asset's `path`
// (the manifest itself is not handed over), each that is at most `longest` bytes: a longer one
// names nothing the caller looks for, and is read past like any other text. Memory stays bounded
// whatever the file's size and the length of any one value in it: the reader holds a buffer, the
// nesting of the document (at most kManifestMaxDepth levels) and one name of at most `longest`
// bytes, never the document nor a whole value. True when the file reads as a manifest of ours: a
// JSON object whose first `schema` is 1 and whose first `project` is a string, whose first `pages`
// and `assets` are arrays of objects each holding the string member named above (the first of
// repeated keys counts, as in a reader that keeps the first). False for anything else and for a
// file that does not exist or is not a regular file; `listed` may have been called before such a
// failure shows. Throws ChainedError "reading {path}" over the system's text when the file is
// there but cannot be opened or read: that says nothing of whose it is.
bool read_manifest_listing(const std::filesystem::path& path, std::size_t longest,
                           const std::function<void(std::string_view file)>& listed);

}  // namespace vorb::render

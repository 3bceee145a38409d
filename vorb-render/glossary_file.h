#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-core/glossary.h"

namespace vorb::render {

// Reads the glossary from the text of glossary.yml: a mapping from key to an entry with
// `definition` (required), `term` and `aliases`. Scalars are kept as written ("42", "true").
// Throws ChainedError whose text is the reader's message: the key path ("entropy: "), the problem
// and " at line L column C".
core::Glossary parse_glossary(std::string_view text);

// The project's glossary.yml: empty when it is missing, not a regular file, a link leading outside
// `root` (which is not followed) or blank; a file the
// reader refuses appends one Error at "glossary.yml" with the reader's text and gives an empty
// glossary. Throws "reading glossary.yml" over the cause when the file cannot be read or is not
// UTF-8.
core::Glossary load_glossary(const std::filesystem::path& root,
                             std::vector<core::Diagnostic>& diagnostics);

}  // namespace vorb::render

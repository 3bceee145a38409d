#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/error.h"
#include "vorb-core/diagnostic.h"
#include "vorb-postproc/ingest_state.h"

namespace vorb::postproc {

// The result of a successful ingest pass.
struct IngestOutput {
  std::string html;
  // In the order the handlers met their causes; each a Warning without a file (the caller sets it).
  std::vector<core::Diagnostic> warnings;
  // Paths, ascending bytewise, of the build files (as in the manifest's assets) and of the pages
  // (as in the manifest's pages) that the page's URLs resolved to.
  std::set<std::string, std::less<>> assets;
  std::set<std::string, std::less<>> links;
};

// The failure of a post-processing pass: the rewriter refused the page. Displayed as "could not
// post-process page: " followed by detail().
class IngestError : public base::ChainedError {
 public:
  explicit IngestError(std::string detail);
  // The rewriter's error text.
  const std::string& detail() const { return detail_; }
  // The debug form: IngestError("...") with the text quoted.
  std::string debug() const;

 private:
  std::string detail_;
};

// The sanitising rewrite of one page's article body: scripts, embedded documents, form elements,
// event handlers, unsafe styles and URLs and comments are removed; every URL is checked against the
// build and rewritten under the options' base; images load lazily, tables scroll, headings get
// anchors, island properties are checked. Throws IngestError when the rewriter refuses the markup,
// or when the page ends inside unfinished markup (a tag, a CDATA section, a textarea and the like),
// which would swallow whatever markup a view puts after it; nothing else fails, problems become
// warnings. Keeps nothing between calls; passes on different
// threads may share one LinkIndex.
IngestOutput ingest_page(std::string_view html, const IngestOptions& options);

}  // namespace vorb::postproc

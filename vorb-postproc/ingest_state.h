#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-core/diagnostic.h"
#include "vorb-postproc/link_index.h"

namespace vorb::postproc {

// The input of the ingest pass besides the page's HTML. Every field is borrowed for the call.
struct IngestOptions {
  // The URL prefix every rewritten project URL begins with ("/" in a build, "/p/<slug>/" in the
  // preview), put in front as it stands.
  std::string_view base;
  // The page's file: its path under pages/, "/"-separated, with ".html"; relative URLs resolve
  // against its directory.
  std::string_view page;
  const LinkIndex& links;
  // Hosts whose iframes may stay when loaded over https.
  std::span<const std::string_view> frame_hosts;
  // The ids of the site's own elements around the page, which no element of the page may take,
  // nor name in a link's fragment, a label's `for` or another reference by id (clobbering.h).
  std::span<const std::string_view> site_ids = {};
};

// What the handlers of one ingest pass share. It lives for one call only and is reached by one
// handler at a time.
struct IngestState {
  explicit IngestState(const IngestOptions& options) : options(options) {}

  void warn(std::string message) {
    core::Diagnostic& warning = warnings.emplace_back();
    warning.message = std::move(message);
    warning.severity = core::Severity::Warning;
  }

  const IngestOptions& options;
  std::vector<core::Diagnostic> warnings;
  std::set<std::string, std::less<>> assets;
  std::set<std::string, std::less<>> links;
};

}  // namespace vorb::postproc

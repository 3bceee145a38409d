#pragma once

// The package index commands' pieces that need no hub: the set-up text for Python's tools, the
// normalised package name, the scope of a new key and the package table.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vorb-base/url.h"
#include "vorb-cli/cli.h"

namespace vorb::cli {

// Writes the uv, pip and poetry settings for the hub's index with `key` as the password of the
// user "__token__" (and the netrc line, as advice only); with `upload`, the upload section too.
// A hub URL without a host shows the built-in default hub's host.
void print_pypi_setup(const base::Url& hub, std::string_view key, bool upload, std::ostream& out);

// Lower case, each run of "-", "." and "_" between other characters one "-", such runs at either
// end dropped.
std::string normalize_package_name(std::string_view name);

// The first ten characters of a timestamp: its date. A shorter text, or one whose tenth byte
// falls inside a character, is shown whole.
std::string key_expiry_date(std::string_view timestamp);

// The scope and the default name of a new key.
struct KeyScope {
  std::string scope;  // "pypi:upload:{name}", "pypi:upload" or "pypi:read"
  std::string name;   // --name, else "PyPI upload: {name}", "PyPI upload" or "PyPI install"
};
KeyScope key_scope(const KeyArgs& args);

// One package of the list, as far as the table shows it.
struct PackageRow {
  std::optional<std::string> name;  // none shows "?"
  std::string latest_version;       // "-" when the hub gave none
  std::string read_tier;            // "?" when the hub gave none
  std::string owners;               // the owner names joined by ", "
};

// The table lines, each ended by a line feed: the name padded to the longest name's byte length
// (4 when no package has a name), the version to 10 and the tier to 8 characters, then the owners.
// Widths count characters and never cut a value. Every value is shown escaped by one_line, so a
// package cannot add lines, hide characters or reorder its line.
std::string format_package_table(const std::vector<PackageRow>& rows);

}  // namespace vorb::cli

#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How the ingest pass sees one URL value of a page: what kind of reference it is and, for a
// reference into the project, the normalised project-relative path it names.
namespace vorb::postproc {

// Whether a URL value names a file that the page loads (an image or media source, a srcset
// candidate, an island property) or a link target. File values allow other schemes.
enum class UrlKind { Link, File };

struct UrlTarget {
  // The value begins with "#".
  struct Fragment {};
  // The value begins with "//", or has a scheme that its kind allows.
  struct External {};
  // The value begins with a single "/".
  struct Absolute {};
  // A relative reference resolved against the page's directory: `path` is percent-decoded,
  // "/"-separated and holds no "." or ".." segments; `suffix` is the rest of the value from its
  // first "?" or "#", exactly as written, or empty.
  struct Relative {
    std::string path;
    std::string suffix;
    bool operator==(const Relative&) const = default;
  };
  // A relative reference whose ".." segments climb above the project root.
  struct Outside {};
  // A value with a scheme that its kind does not allow.
  struct Unsafe {};

  std::variant<Fragment, External, Absolute, Relative, Outside, Unsafe> value;

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
};

// Classifies `value` found on the page whose file (its path under pages/, for example
// "notes/intro.html") is `page`.
UrlTarget classify_url(std::string_view value, std::string_view page, UrlKind kind);

// Every "%" followed by two hexadecimal digits replaced by the byte they denote. When the decoded
// bytes are not valid UTF-8 the input comes back unchanged.
std::string percent_decode(std::string_view text);

// Every byte outside ASCII letters, digits and "-._~/!$&'()*+,;=:@" written as "%" and two
// upper-case hexadecimal digits.
std::string percent_encode_path(std::string_view text);

// The page files that a normalised path may name, in the order they are tried; none for a path
// whose last segment holds a "." other than a page extension (only the asset lookup applies).
std::vector<std::string> page_candidates(std::string_view path);

// The content stamp of an asset: its digest without a "blake3:" prefix, cut to 8 characters.
std::string_view short_hash(std::string_view digest);

}  // namespace vorb::postproc

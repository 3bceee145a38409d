#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vorb::base {

// A refused URL. what() is the reason, a short lower-case text such as "relative URL without a
// base", "empty host", "invalid port number", "invalid international domain name",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character" or
// "relative URL with a cannot-be-a-base base".
class UrlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A URL parsed by the WHATWG URL Standard's basic URL parser. Values are immutable; every accessor
// returns a part of the normalised form, whose whole serialization is href().
class Url {
 public:
  // Parses an absolute URL. Input that is not valid UTF-8 is read with each invalid sequence
  // replaced by U+FFFD. Throws UrlError with the reason on failure.
  static Url parse(std::string_view input);
  // Parses `input` against `base`, as a relative reference when it has no scheme of its own.
  static Url parse(std::string_view input, const Url& base);

  // The serialization, fragment included.
  const std::string& href() const { return href_; }
  // The ASCII serialization of the origin: "scheme://host[:port]" for http, https, ws, wss and ftp
  // (and blob: URLs whose path is such a URL), "null" for every opaque origin.
  std::string origin() const;

  // The scheme, lower-cased, without ":".
  std::string_view scheme() const { return scheme_; }
  std::string_view username() const { return username_; }
  std::string_view password() const { return password_; }
  // The serialized host: a domain, "1.2.3.4", "[::1]", an opaque host or "" (for example in
  // "file:///"); none when the URL has no host at all.
  std::optional<std::string> host() const { return host_; }
  // The port, none when absent or when it is the scheme's default port.
  std::optional<uint16_t> port() const { return port_; }
  // The port, or the default port of a special scheme that has one.
  std::optional<uint16_t> port_or_known_default() const;
  // The serialized path: "/a/b" for hierarchical paths, the opaque text for opaque paths.
  std::string_view path() const { return path_text_; }
  // The query without "?", none when absent ("" for a URL ending in "?").
  std::optional<std::string_view> query() const;
  // The fragment without "#", none when absent.
  std::optional<std::string_view> fragment() const;
  // True when the path is opaque (a "cannot-be-a-base" URL such as "mailto:a@b").
  bool has_opaque_path() const { return opaque_path_; }

  // Equality of the serializations, fragments included.
  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  friend class UrlParser;
  Url() = default;
  void serialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // the segments of a hierarchical path
  std::string path_text_;          // the serialized path (the opaque path itself when opaque)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21);
// none for "file" and every other scheme.
std::optional<uint16_t> default_port(std::string_view scheme);

}  // namespace vorb::base

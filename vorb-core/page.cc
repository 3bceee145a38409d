/*
 * Decides which strings may be island names or record keys, and builds the page record's opening
 * tag with or without a key taken from VORB_RECORD_KEY.
 */
#include "vorb-core/page.h"

#include <algorithm>
#include <cstdlib>

#include "vorb-base/unicode.h"

namespace vorb::core {

bool is_island_name(std::string_view type) {
  // Besides separators and "..", a name passes only if base::escape_inline returns it unchanged,
  // so any character it would escape is refused too.
  return !type.empty() && type.find_first_of("/\\") == std::string_view::npos &&
         type.find("..") == std::string_view::npos && base::escape_inline(type) == type;
}

bool is_record_key(std::string_view key) {
  return key.size() >= 32 && key.size() <= 64 && std::all_of(key.begin(), key.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

std::string page_record_open(std::string_view key) {
  if (key.empty()) return std::string(kPageRecordOpen);
  // Drops the final ">" of the plain tag so the key attribute can go in before it. The key is not
  // escaped, but a record key holds only letters and digits and so cannot end the attribute.
  std::string open(kPageRecordOpen.substr(0, kPageRecordOpen.size() - 1));
  open += " data-vorb-key=\"";
  open += key;
  open += "\">";
  return open;
}

std::string record_key_from_environment() {
  const char* value = std::getenv(kRecordKeyVariable);
  // An unset variable and a value that is not a record key both give the empty string, and the tag
  // is then written without a key.
  return value != nullptr && is_record_key(value) ? value : "";
}

}  // namespace vorb::core
